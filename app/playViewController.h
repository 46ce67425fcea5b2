#pragma once

#include "app/LevelRecord.h"
#include "bannerads/BRXDelegateManager.h"
#include "offerwall/ads/LumoDelegate.h"
#include "net/http/HttpRequestDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/media/AudioStreamPlayer.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AlertPanel;
class BRXBannerView;
class BRXRequest;
class CoinShop;

namespace pf {
class Image;
class Button;
struct Notification;
class Control;
class Label;
class View;
}

// The game screen: one rare character per level, spelt on a 27-key letter pad (the clear key and
// "a" to "z") into a row of answer slots. A right row pays 30 coins and shows the level-done card;
// the player's progress ("nowLevel", the number of levels solved) is kept in the user defaults as a
// decimal string, stored with each level's coins by the coin ledger (CoinLedger), whose balance the
// screen shows as it changes. "sundstatus" = "off" silences the screen.
//
// Views by tag: the character label 3001, the answer slots 200 + i, the pad keys 10000 + k (k = 0
// the clear key, 1 to 26 the letters), the background 7777, the top bar 7778 (back button, level,
// balance, coin shop: it stays above the done card, so the player can always leave), on the done
// card the badges 5001 to 5003 and the next-level button 8877. The view comes from the interface
// file "playViewController.ui.plist", where `passAll` (the card's button after the last level)
// closes the screen as the back button does.
//
// Made by the home screen (create) for each tap on its play button and presented modally; it
// lives until dismissed (back button, or the end-of-table dialog). Main thread only.
//
// Ads (playViewControllerAds.cpp): a banner from 5 s after the screen loads, checked every 20 s,
// from the network "banner_own" names when the check runs (missing or "lumo": the offer-wall kit's
// LumoView, tag 9989; anything else: the banner-ad kit's BRXBannerView); a banner of the other
// network, made before the switch changed, stays. A spot ad from 180 s, then 90 s after each one
// closes or fails to come up (none ready, or a kit's browser, dialog or full-screen ad is up: a spot
// never comes over one, and the one due then is dropped). The timers are delayed performs filed under the screen that hold it
// weakly, as does the spot's block; dismissal cancels them and the screen's observers and takes the
// banners out of the view, so a dismissed screen is freed and runs nothing more.
class playViewController : public pf::ViewController,
                           public HttpRequestDelegate,
                           public BRXBannerViewDelegate,
                           public LumoDelegate {
public:
    static constexpr int kCharacterLabelTag = 3001;
    static constexpr int kFirstSlotTag = 200;
    static constexpr int kFirstKeyTag = 10000;
    static constexpr int kKeyCount = 27;
    static constexpr int kBackgroundTag = 7777;
    static constexpr int kTopBarTag = 7778;
    static constexpr int kNextLevelButtonTag = 8877;
    static constexpr int kFirstBadgeTag = 5001;
    static constexpr int kCoinsPerLevel = 30;
    static constexpr int kTipsCoin = 300;
    // The dialog's background style: a solid dimming of the screen.
    static constexpr int kSolidDimming = 1;
    // ---- Ads
    static constexpr int kLumoBannerTag = 9989;
    static constexpr double kFirstBannerDelay = 5;
    static constexpr double kBannerInterval = 20;
    static constexpr double kHiddenBannerDelay = 30;
    static constexpr double kBannerSlideDuration = 1.0;
    static constexpr double kFirstSpotDelay = 180;
    static constexpr double kSpotInterval = 90;
    // The banner's top edge: above the bottom bar on a 568-point screen, under the top bar on a 480-point one.
    static constexpr double kTallScreenBannerY = 498;
    static constexpr double kShortScreenBannerY = 45;
    // The banner-ad kit's ad unit when the "bannerAdUnitID" setting gives none.
    static constexpr const char* kDefaultBannerAdUnitID = "a1c7f0e925b3d48";
    static std::string bannerAdUnitID();

    // Made by the home screen for each tap on its play button, then presented modally.
    static std::shared_ptr<playViewController> create();

    playViewController();
    ~playViewController() override;

    // ---- State
    int nowLevel() const { return nowLevel_; }
    int getTipsCoin() const { return getTipsCoin_; }
    const std::vector<LevelRecord>& fontList() const { return fontList_; }
    // The pronunciation player of the last tap on the done card's voice button, if any.
    pf::AudioStreamPlayer* queueplayer() const { return queueplayer_.get(); }
    void setFontList(std::vector<LevelRecord> list) { fontList_ = std::move(list); }
    const std::vector<std::string>& keyList() const { return keyList_; }
    // One dictionary per answer slot: "z" the right letter, "f" the letter filled in ("" when empty).
    const pf::Array& selectList() const { return selectList_; }

    // ---- Views of the interface file
    const std::shared_ptr<pf::Label>& levelLab() const { return levelLab_; }
    const std::shared_ptr<pf::Label>& coinLab() const { return coinLab_; }
    const std::shared_ptr<pf::View>& doneview() const { return doneview_; }
    const std::shared_ptr<pf::Label>& doneFont() const { return doneFont_; }
    const std::shared_ptr<pf::Label>& donePinyin() const { return donePinyin_; }
    const std::shared_ptr<pf::Label>& doneXunz() const { return doneXunz_; }
    const std::shared_ptr<pf::Button>& passAll() const { return passAll_; }
    const std::shared_ptr<pf::Button>& passPlayVoice() const { return passPlayVoice_; }

    // ---- Screen
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Closing the screen stops the pronunciation; dismissal also stops its ads (see above).
    void viewDidDisappear(bool animated) override;
    void connectInterface(pf::InterfaceConnections& connections) override;

    // Builds the current level, or shows the end-of-table dialog when every level is solved. The
    // level's revealed letters (bought with hints, on any screen before) fill their slots; a row
    // revealed whole is solved at once.
    void initGame();
    // A pad key: the clear key empties every slot the player typed, a letter fills the first empty slot.
    void fontClick(pf::Control& sender);
    // An answer slot: empties it, unless its letter was revealed.
    void deleteFont(pf::Control& sender);
    // The same without the tap sound.
    void deleteAllFont(pf::Control& sender);
    // A full row: right solves the level, wrong plays "error" and turns the player's letters red.
    void checkDone();
    void gameDone();
    // The done card's next-level button.
    void nextLev(pf::Control& sender);
    // Back to the home screen.
    void backMain(pf::Control& sender);
    // Plays the sound file at the path, unless sound is switched off.
    void playAction(const std::string& path);

    // Buttons whose dialogs come with the coin shop, hints and pronunciation: for now each plays
    // its tap sound and reports its statistics action.
    void useTips(pf::Control& sender);
    void buyCoin();
    void playFontVoice();

    // ---- Sharing through the messaging app (playViewControllerShare.cpp)
    // Asks a friend about the current character: a crop of the character area, the level's page.
    void useParlo(pf::Control& sender);
    // The done card's share-for-coins dialog: to a friend or to the timeline, 30 coins paid by the
    // app delegate at the return from the messaging app.
    void selectParlo();
    // Sends a web-page message: the text, a thumbnail, the page; type "timeline" for the timeline,
    // anything else a chat. With no page (an empty url: no host is set for the game's pages) the
    // message carries the picture instead of a link. A message the messaging app cannot take is
    // not reported.
    void loadParlo_img_url_tp(const std::string& text, const std::shared_ptr<pf::Image>& image, const std::string& url,
                              const std::string& type);
    // The square crop (side in points) at origin of the view drawn at its own size into a picture
    // 320 points wide and as tall as the screen less its status bar (460 or 548), clipped to it.
    static std::shared_ptr<pf::Image> cropOfView(pf::View& view, double side, pf::Point origin);
    // The key of the user defaults marking a share for coins ("1" waiting, "2" paid).
    static constexpr const char* kShareRewardKey = "parlofenxiang";
    void useDele(pf::Control& sender);

    // The hint dialog's "确认": 300 coins for the first slot not revealed yet, its letter stored
    // with the charge in one change of the ledger ("useCoin" reported once it is stored) and shown
    // in black over whatever the player typed there; refused (nothing taken) when every slot of
    // the level was revealed before, and when the charge cannot be stored (the player is told); the
    // no-coins dialog below 300 coins.
    void takeHint();
    // The user-defaults key marking a revealed letter, "tips-<level>-<slot>" (0-based both), whose
    // value is the letter. Revealed letters stay revealed: the key is never removed.
    static std::string tipsKey(int level, size_t slot);
    // Whether the slot of the level being played has its letter revealed.
    bool isRevealed(size_t slot) const;
    const std::shared_ptr<CoinShop>& coinShop() const { return shop_; }

    // ---- Ads (playViewControllerAds.cpp)
    // Shows the banner of the network chosen now (made on first need) and checks again in 20 s.
    void showBanner();
    // Hides the chosen network's banner; shows it again in 30 s.
    void hideBanner();
    // The banner-ad kit's request: default targeting, the test device "Simulator".
    static std::shared_ptr<BRXRequest> createRequest();
    // Asks the offer-wall kit for a spot ad; 90 s after it closes (or at once none came up) asks again.
    void showFullAD();
    const std::shared_ptr<BRXBannerView>& bannerView() const { return bannerView_; }
    // A banner-ad kit ad came: the banner slides to the bottom edge of the screen in 1 s.
    void adViewDidReceiveAd(BRXBannerView& view) override;
    void adView_didFailToReceiveAdWithError(BRXBannerView& view, const pf::Error& error) override;

    // ---- The level request's reply
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

private:
    // Runs the operation on this screen after the delay unless the screen is gone or dismissed by then.
    void performAfterDelay(const char* action, double seconds, void (playViewController::*operation)());
    // The dismissed screen's ads and observers stop; its banners leave its view.
    void stopAds();
    static double bannerY();
    void buildLetterPad();
    void playSound(const char* name);
    // Shows the stored balance; then each change the ledger posts.
    void showCoins();
    void balanceDidChange(const pf::Notification& note);
    // Replaces slot i's dictionary with one whose "f" is the letter.
    void fillSlot(size_t i, std::string letter);
    std::shared_ptr<pf::Button> slotButton(size_t i);
    void bounceBadge(int tag, double delay);
    void sendLevelRequest(int level);
    void postUserAction(const std::string& action);
    void showEndOfTableDialog();
    // A dialog with "取消" (does nothing) and "确认" (runs the operation on this screen).
    std::shared_ptr<AlertPanel> confirmDialog(const char* title, const char* message, void (playViewController::*confirmed)());

    std::shared_ptr<CoinShop> shop_;
    int nowLevel_ = 0;
    int getTipsCoin_ = kTipsCoin;
    // Set when the current level is solved, until the next one is built: a late check of the same
    // row must not pay or advance again.
    bool levelSolved_ = false;
    // Levels solved on this screen whose coins and progress could not be stored yet: the next
    // level stored pays them too.
    int unstoredLevels_ = 0;
    std::vector<LevelRecord> fontList_;
    std::vector<std::string> keyList_;
    pf::Array selectList_;
    pf::SystemSoundID soundID_ = 0;
    std::unique_ptr<pf::AudioStreamPlayer> queueplayer_; // the pronunciation playing, until the next or the screen goes

    std::shared_ptr<pf::Label> levelLab_, coinLab_, doneFont_, donePinyin_, doneXunz_;
    std::shared_ptr<pf::View> doneview_;
    pf::Rect doneFontTile_; // the done card's character tile, in the card
    std::shared_ptr<pf::Button> passAll_, passPlayVoice_;
    std::shared_ptr<BRXBannerView> bannerView_;
    bool adsStopped_ = false; // dismissed: nothing is scheduled any more
};
