// The test ad script: builds an ad URL from the request's parameters and answers through "bxmsg"
// navigations, as the kit's script host's script does. Each message goes in a frame of its own: a
// page's location changed twice in a row may reach the engine only once.
function BRXS_send(message) {
    var frame = document.createElement("iframe");
    frame.style.display = "none";
    frame.src = message;
    document.documentElement.appendChild(frame);
    setTimeout(function () { frame.parentNode.removeChild(frame); }, 0);
}
function BRXS_buildAdURL(parameters) {
    var query = [];
    for (var key in parameters) {
        var value = parameters[key];
        if (typeof value === "object") value = JSON.stringify(value);
        query.push(encodeURIComponent(key) + "=" + encodeURIComponent(value));
    }
    var adURL = "http://" + location.host + "/page?" + query.join("&");
    BRXS_send("bxmsg://message/loadAdURL?request_id=" + encodeURIComponent(parameters.request_id || "")
        + "&url=" + encodeURIComponent(adURL) + "&request_scenario=online_request");
}
function BRXS_getSdkConstants() {
    BRXS_send("bxmsg://message/loadSdkConstants?as_domains=" + encodeURIComponent("127.0.0.1"));
}
