// The test ad script: builds an ad URL from the request's parameters and answers through "bxmsg"
// navigations, as the kit's script host's script does.
function BRXS_buildAdURL(parameters) {
    var query = [];
    for (var key in parameters) {
        var value = parameters[key];
        if (typeof value === "object") value = JSON.stringify(value);
        query.push(encodeURIComponent(key) + "=" + encodeURIComponent(value));
    }
    var adURL = "http://" + location.host + "/page?" + query.join("&");
    window.location = "bxmsg://message/loadAdURL?request_id=" + encodeURIComponent(parameters.request_id || "")
        + "&url=" + encodeURIComponent(adURL) + "&request_scenario=online_request";
}
function BRXS_getSdkConstants() {
    window.location = "bxmsg://message/loadSdkConstants?as_domains=" + encodeURIComponent("127.0.0.1");
}
