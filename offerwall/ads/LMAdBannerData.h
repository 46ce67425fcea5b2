#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The replies of the banner requests. Every reply is a JSON object with the code "c" (a reply
// without one makes no model) and an optional "ping" URL fetched once when the model is made.
// The three statistics replies carry nothing else and are kept together here with their base.
//
// Each class lists its own fields (iVarDescription: a line feed, then "\t<name>\t: <value>\n" for
// each, just the line feed for a class without fields of its own); description() is
// "{<listing>}" for the base and "{<superclass's listing><own listing>}" for each subclass.
class LMAdBannerData {
public:
    virtual ~LMAdBannerData() = default;
    static std::shared_ptr<LMAdBannerData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdBannerData> initWithDictionary(const pf::Value& dictionary);
    static std::shared_ptr<LMAdBannerData> initWithCode(int code);
    int code() const { return code_; }

    virtual bool read(const pf::Value& dictionary);
    std::string iVarDescription() const;
    virtual std::string description() const;

protected:
    int code_ = 0;
};

// The statistics reply and its display and click forms.
class LMAdBannerAckData : public LMAdBannerData {
public:
    static std::shared_ptr<LMAdBannerAckData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdBannerAckData> initWithDictionary(const pf::Value& dictionary);
    std::string iVarDescription() const;
    std::string description() const override;
};
class LMAdBannerDisplayAckData : public LMAdBannerAckData {
public:
    static std::shared_ptr<LMAdBannerDisplayAckData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdBannerDisplayAckData> initWithDictionary(const pf::Value& dictionary);
    std::string iVarDescription() const;
    std::string description() const override;
};
class LMAdBannerClickAckData : public LMAdBannerAckData {
public:
    static std::shared_ptr<LMAdBannerClickAckData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdBannerClickAckData> initWithDictionary(const pf::Value& dictionary);
    std::string iVarDescription() const;
    std::string description() const override;
};

// The ad reply. Once parsed, the ad's script ("js", http or https only: a page never reads a file of
// the device) is fetched on a queue of its own; javaScript() is empty until that read has ended.
class LMAdBannerRequestData : public LMAdBannerData, public std::enable_shared_from_this<LMAdBannerRequestData> {
public:
    static constexpr const char* kDefaultMarkPath = "/files/sdk_img/ios/banner/v3/Default-Mark.png";

    static std::shared_ptr<LMAdBannerRequestData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdBannerRequestData> initWithDictionary(const pf::Value& dictionary);
    bool read(const pf::Value& dictionary) override;
    std::string iVarDescription() const;
    std::string description() const override;

    std::string requestSeed, cidCached, adID, encryptedString;
    double requestInterval = 0;
    int adType = 0, openType = 0, browserType = 0;
    unsigned showLumoLogo = 1;
    std::string iconURL, markURL, contentURL, sharedTitle, sharedURL, title, subTitle;
    unsigned confirmClick = 0, appStoreID = 0;
    std::string javaScriptURL, targetURL;
    pf::Value imagesArray;
    std::atomic<unsigned> clickedCount { 0 };

    std::optional<std::string> javaScript() const;
    void setJavaScript(std::optional<std::string> script);
    // Reads "js" on a new serial queue; `done` (tests) runs there after the read.
    void fetchJavaScript(std::function<void()> done = {});

private:
    mutable std::mutex scriptMutex_;
    std::optional<std::string> javaScript_;
};
