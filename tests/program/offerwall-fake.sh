# Sourced by the scripts of tests/program that play the game against the offer-wall fake, after
# tools/virtual-display.sh (until_true), with $source (the source folder) and $work set.
#
#   start_offerwall_fake PAGE    starts the fake with the HTML file PAGE as its wall page (/wall,
#                                which 免费金币 shows), with the app id and secret of the game's
#                                settings, its log in $work/offerwall.log: sets $fake (its pid) and
#                                $port; fails when it does not start
#   offerwall_home APP ENTRIES   makes the game home APP: the kit's hosts on the fake ($port), and
#                                the defaults ENTRIES (a plist dict's keys and values), which should
#                                turn the home screen's offer-wall buttons on (adshow 2)

start_offerwall_fake() {
    local id secret
    read -r id secret < <(python3 -c '
import plistlib, sys
settings = plistlib.load(open(sys.argv[1], "rb"))
print(settings["offerwallAppID"], settings["offerwallAppSecret"])' "$source/resources/settings.plist")
    python3 "$source/tests/support/fake_offerwall_server.py" --log --app "$id" "$secret" --page /wall "$1" \
        --ports-file="$work/offerwall.ports" 0 >"$work/offerwall.log" 2>&1 &
    fake=$!
    until_true test -s "$work/offerwall.ports" || return 1
    read -r port _ <"$work/offerwall.ports"
}

offerwall_home() {
    local app=$1 key
    mkdir -p "$app/Library/Preferences"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
        for key in offerwallStatHost offerwallAdHost offerwallWallHost offerwallImageHost; do
            echo "<key>$key</key><string>127.0.0.1:$port</string>"
        done
        echo '</dict></plist>'
    } >"$app/settings.plist"
    echo "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>$2</dict></plist>" \
        >"$app/Library/Preferences/com.pelodrin.tiskaverun.plist"
}
