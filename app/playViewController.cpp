#include "app/playViewController.h"

#include "app/CoinLedger.h"
#include "app/CoinShop.h"
#include "app/NotSavedAlert.h"
#include "app/StatisticsChannel.h"

#include "app/widgets/AlertPanel.h"
#include "net/http/HttpRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceConnections.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kKeyAnimationDuration = 0.2;
constexpr double kBadgeStageDuration = 0.2;

std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standardUserDefaults(); }

// The character's practice tile; the character label stands over it.
const pf::Rect kCharacterTile { 70, 100, 180, 180 };

// A glyph sits in its font's line box, which is taller than the tile and puts the ink low: the
// label is made tall enough for the whole line, then moved so that the centre of the glyph's ink
// is the centre of the tile (the play screen's tile, or the done card's smaller one).
void centreInTile(pf::Label& label, const pf::Rect& tile)
{
    double height = std::max(tile.height(), std::ceil(label.font().lineHeight()));
    label.setFrame({ tile.x(), tile.midY() - height / 2, tile.width(), height });
    pf::Rect ink = label.textInkRect();
    if (ink.isEmpty())
        return;
    pf::Rect frame = label.frame();
    label.setFrame(frame.offsetBy(tile.midX() - (frame.x() + ink.midX()), tile.midY() - (frame.y() + ink.midY())));
}

pf::Value slot(const std::string& right, const std::string& filled)
{
    return pf::Value::makeDictionary({ { "z", right }, { "f", filled } });
}

} // namespace

std::shared_ptr<playViewController> playViewController::create()
{
    return std::make_shared<playViewController>();
}

playViewController::playViewController() : pf::ViewController("playViewController", nullptr) { }

playViewController::~playViewController()
{
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    if (soundID_ != 0)
        pf::SystemSound::disposeSystemSoundID(soundID_);
    queueplayer_.reset(); // stops the pronunciation
}

void playViewController::connectInterface(pf::InterfaceConnections& c)
{
    c.addOutlet("levelLab", levelLab_);
    c.addOutlet("coinLab", coinLab_);
    c.addOutlet("doneview", doneview_);
    c.addOutlet("passAll", passAll_);
    c.addOutlet("doneFont", doneFont_);
    c.addOutlet("donePinyin", donePinyin_);
    c.addOutlet("doneXunz", doneXunz_);
    c.addOutlet("passPlayVoice", passPlayVoice_);
    c.addAction("nextLev:", this, &playViewController::nextLev);
    c.addAction("backMain:", this, &playViewController::backMain);
    c.addAction("useTips:", this, &playViewController::useTips);
    c.addAction("buyCoin", this, &playViewController::buyCoin);
    c.addAction("useParlo:", this, &playViewController::useParlo);
    c.addAction("selectParlo", this, &playViewController::selectParlo);
    c.addAction("playFontVoice", this, &playViewController::playFontVoice);
    c.addAction("useDele:", this, &playViewController::useDele);
}

// ---- Set-up

void playViewController::viewDidLoad()
{
    auto stored = defaults();
    if (stored->objectForKey("nowLevel").isNull()) {
        nowLevel_ = 0;
    } else {
        nowLevel_ = stored->objectForKey("nowLevel").intValue();
    }
    pf::log("lev:%d", nowLevel_);
    // The balance shown is the ledger's, whoever changes it while the screen is open.
    pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
        std::static_pointer_cast<playViewController>(shared_from_this()), &playViewController::balanceDidChange,
        CoinLedger::kBalanceDidChangeNotification, nullptr);

    getTipsCoin_ = kTipsCoin;
    std::weak_ptr<playViewController> weakScreen = std::static_pointer_cast<playViewController>(shared_from_this());
    shop_ = std::make_shared<CoinShop>(view(), [weakScreen](const char* name) {
        if (auto screen = weakScreen.lock())
            screen->playSound(name);
    });
    shop_->start();
    if (passAll_)
        passAll_->setHidden(true);
    // The card is part of the interface file but shows only when a level is solved.
    if (doneview_)
        doneview_->removeFromSuperview();
    // The card's character label lies over its tile in the interface file; it moves as each
    // character's ink is centred there.
    if (doneFont_)
        doneFontTile_ = doneFont_->frame();

    keyList_ = { "" };
    for (char letter = 'a'; letter <= 'z'; ++letter)
        keyList_.push_back(std::string(1, letter));
    fontList_ = LevelRecord::loadTable();
    // A stored level outside the table (an edited or damaged file) must not index outside it:
    // below zero starts from the first level, beyond the end counts as the whole table solved.
    nowLevel_ = std::clamp(nowLevel_, 0, int(fontList_.size()));

    auto& root = view();
    auto tile = std::make_shared<pf::ImageView>(kCharacterTile);
    tile->setImage(pf::Image::imageNamed("font-bg.png"));
    root->addSubview(tile);
    auto character = std::make_shared<pf::Label>(kCharacterTile);
    character->setBackgroundColor(pf::Color::clear());
    character->setOpaque(false);
    character->setTag(kCharacterLabelTag);
    character->setFont(pf::Font::systemFontOfSize(145));
    character->setTextAlignment(pf::TextAlignment::Center);
    root->addSubview(character);

    buildLetterPad();
    // Asked for before the level is built: a level whose letters were all bought opens solved,
    // and its own request follows this one.
    sendLevelRequest(nowLevel_ + 1);
    initGame();
    performAfterDelay("showFullAD", kFirstSpotDelay, &playViewController::showFullAD);
    performAfterDelay("showBanner", kFirstBannerDelay, &playViewController::showBanner);
}

void playViewController::buildLetterPad()
{
    auto& root = view();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 9; ++column) {
            int k = 9 * row + column;
            auto key = std::dynamic_pointer_cast<pf::Button>(root->viewWithTag(kFirstKeyTag + k));
            if (!key) {
                key = std::make_shared<pf::Button>(pf::Rect { 3.0 + 35 * column, 355.0 + 35 * row, 33, 33 });
                key->setTag(kFirstKeyTag + k);
                key->setBackgroundImage_forState(pf::Image::imageNamed(k == 0 ? "key3.png" : "key1.png"), pf::ControlStateNormal);
                key->setTitleColor_forState(pf::Color::black(), pf::ControlStateNormal);
                key->titleLabel()->setFont(pf::Font::fontWithName_size("Helvetica-Light", 26));
                key->setBackgroundColor(pf::Color::clear());
                key->addTarget_action_forControlEvents(std::static_pointer_cast<playViewController>(shared_from_this()),
                                                       &playViewController::fontClick, pf::ControlEventTouchUpInside);
                root->addSubview(key);
            }
            key->setTitle_forState(keyList_[k], pf::ControlStateNormal);
        }
    }
}

void playViewController::viewWillAppear(bool /*animated*/) { showCoins(); }

void playViewController::viewDidDisappear(bool /*animated*/)
{
    queueplayer_.reset();
    // Gone for good unless the screen only went behind one it presents.
    if (!presentedViewController())
        stopAds();
}

// ---- A level

void playViewController::initGame()
{
    int count = int(fontList_.size());
    showCoins(); // the balance shows behind the end-of-table dialog too
    if (nowLevel_ >= count) {
        showEndOfTableDialog();
        return;
    }
    levelSolved_ = false;
    auto& root = view();
    if (levelLab_)
        levelLab_->setText(pf::format("%d", nowLevel_ + 1));
    for (size_t i = 0; i < LevelRecord::kMaxLetters; ++i)
        while (auto old = root->viewWithTag(kFirstSlotTag + int(i)))
            old->removeFromSuperview();
    const LevelRecord& record = fontList_[size_t(nowLevel_)];
    if (auto character = std::dynamic_pointer_cast<pf::Label>(root->viewWithTag(kCharacterLabelTag))) {
        character->setText(record.character);
        centreInTile(*character, kCharacterTile);
    }

    auto letters = record.letters();
    double c = double(letters.size());
    pf::Array slots;
    auto self = std::static_pointer_cast<playViewController>(shared_from_this());
    for (size_t i = 0; i < letters.size(); ++i) {
        auto button = std::make_shared<pf::Button>(pf::Rect { 160 + 42 * double(i) - 21 * c, 290, 40, 40 });
        button->setBackgroundImage_forState(pf::Image::imageNamed("key_null.png"), pf::ControlStateNormal);
        button->setTitleColor_forState(pf::Color::black(), pf::ControlStateNormal);
        button->titleLabel()->setFont(pf::Font::systemFontOfSize(28));
        button->setBackgroundColor(pf::Color::clear());
        button->setTag(kFirstSlotTag + int(i));
        button->addTarget_action_forControlEvents(self, &playViewController::deleteFont, pf::ControlEventTouchUpInside);
        root->addSubview(button);
        slots.push_back(slot(letters[i], ""));
    }
    selectList_ = std::move(slots);
    // The letters bought for this level stay bought: each shows in its slot, black. The key marks
    // the slot as paid for; the letter shown is the level's own, whatever value an edited file holds.
    for (size_t i = 0; i < selectList_.size(); ++i)
        if (isRevealed(i))
            fillSlot(i, selectList_[i]["z"].stringValue());
    // A row revealed whole was paid for whole: it is checked (and solved) as the level opens.
    checkDone();
}

std::string playViewController::tipsKey(int level, size_t slot)
{
    return pf::format("tips-%d-%d", level, int(slot));
}

bool playViewController::isRevealed(size_t slot) const
{
    return !defaults()->objectForKey(tipsKey(nowLevel_, slot)).isNull();
}

std::shared_ptr<pf::Button> playViewController::slotButton(size_t i)
{
    return std::dynamic_pointer_cast<pf::Button>(view()->viewWithTag(kFirstSlotTag + int(i)));
}

void playViewController::fillSlot(size_t i, std::string letter)
{
    selectList_[i] = slot(selectList_[i]["z"].string(), letter);
    if (auto button = slotButton(i))
        button->setTitle_forState(letter, pf::ControlStateNormal);
}

void playViewController::fontClick(pf::Control& sender)
{
    playSound("enter");
    int k = sender.tag() - kFirstKeyTag;
    if (k < 0 || k >= int(keyList_.size()))
        return;
    for (size_t i = 0; i < selectList_.size(); ++i) {
        if (k == 0) {
            if (!isRevealed(i))
                fillSlot(i, "");
        } else if (selectList_[i]["f"].string().empty()) {
            fillSlot(i, keyList_[size_t(k)]);
            break;
        }
    }

    // The key grows, then shrinks back behind the other views; the row is checked as it shrinks.
    // An interrupted grow (the same key tapped again) skips its shrink and check.
    auto key = std::static_pointer_cast<pf::View>(sender.shared_from_this());
    auto self = std::static_pointer_cast<playViewController>(shared_from_this());
    auto root = view();
    root->bringSubviewToFront(key);
    pf::View::animateWithDuration(
        kKeyAnimationDuration, [key] { key->setTransform(pf::AffineTransform::makeScale(1.5, 1.5)); },
        [key, self, root](bool finished) {
            if (!finished)
                return;
            pf::View::animateWithDuration(kKeyAnimationDuration, [key, self, root] {
                key->setTransform(pf::AffineTransform());
                root->sendSubviewToBack(key);
                if (auto background = root->viewWithTag(kBackgroundTag))
                    root->sendSubviewToBack(background);
                self->checkDone();
            });
        });
}

void playViewController::deleteFont(pf::Control& sender)
{
    playSound("enter");
    deleteAllFont(sender);
}

void playViewController::deleteAllFont(pf::Control& sender)
{
    size_t i = size_t(sender.tag() - kFirstSlotTag);
    if (i < selectList_.size() && !isRevealed(i))
        fillSlot(i, "");
}

void playViewController::checkDone()
{
    if (levelSolved_ || selectList_.empty())
        return;
    bool right = true;
    for (const auto& entry : selectList_) {
        if (entry["f"].string().empty())
            return;
        right = right && entry["f"] == entry["z"];
    }
    if (right) {
        gameDone();
        return;
    }
    playSound("error");
    pf::View::animateWithDuration(
        0.2,
        [this] {
            // Only the player's letters can be wrong: a revealed one stays black.
            for (size_t i = 0; i < selectList_.size(); ++i)
                if (auto button = slotButton(i); button && !isRevealed(i))
                    button->titleLabel()->setTextColor(pf::Color::red());
        },
        [](bool) { pf::View::animateWithDuration(0.2, [] { }); });
}

void playViewController::gameDone()
{
    levelSolved_ = true;
    playSound("coin");
    nowLevel_ += 1;
    // The level reached is the record that pays each level once: it is on disk with its coins
    // before the card shows. When it cannot be stored the player is told and plays on from memory:
    // the level's coins go with the next level stored, and should none be stored before the screen
    // closes, the levels not on disk are played (and paid) again at its next opening.
    const int levels = 1 + unstoredLevels_;
    if (CoinLedger::change(std::int64_t(kCoinsPerLevel) * levels, pf::Dictionary { { "nowLevel", pf::format("%d", nowLevel_) } })) {
        unstoredLevels_ = 0;
    } else {
        unstoredLevels_ = levels;
        pf::log("lev:%d not stored", nowLevel_);
        NotSavedAlert::show(NotSavedAlert::kLevelMessage);
    }
    const LevelRecord& record = fontList_[size_t(nowLevel_ - 1)];
    pf::log("lev:%d,%@", nowLevel_, record.character);

    if (passPlayVoice_)
        passPlayVoice_->setHidden(record.audioURL.empty());
    if (doneview_) {
        bounceBadge(kFirstBadgeTag, 0);
        bounceBadge(kFirstBadgeTag + 1, 0.2);
        bounceBadge(kFirstBadgeTag + 2, 0.2);
        doneview_->setBackgroundColor(pf::Color::black().withAlpha(0.9));
        view()->addSubview(doneview_);
        view()->bringSubviewToFront(doneview_);
        if (auto topBar = view()->viewWithTag(kTopBarTag))
            view()->bringSubviewToFront(topBar);
    }
    if (doneFont_) {
        doneFont_->setText(record.character);
        centreInTile(*doneFont_, doneFontTile_);
    }
    if (donePinyin_)
        donePinyin_->setText(record.tonedPinyin);

    postUserAction("passLevel");
    sendLevelRequest(nowLevel_);

    bool tableDone = nowLevel_ >= int(fontList_.size());
    if (doneview_)
        if (auto next = doneview_->viewWithTag(kNextLevelButtonTag))
            next->setHidden(tableDone);
    if (passAll_)
        passAll_->setHidden(!tableDone);
}

void playViewController::bounceBadge(int tag, double delay)
{
    auto badge = doneview_->viewWithTag(tag);
    if (!badge)
        return;
    auto scaleTo = [badge](double scale) {
        return [badge, scale] { badge->setTransform(pf::AffineTransform::makeScale(scale, scale)); };
    };
    pf::View::animateWithDuration(kBadgeStageDuration, delay, pf::AnimationOptionNone, scaleTo(2.0), [badge, scaleTo](bool finished) {
        if (!finished)
            return;
        pf::View::animateWithDuration(kBadgeStageDuration, 0, pf::AnimationOptionCurveEaseOut, scaleTo(0.5), [scaleTo](bool finished) {
            if (finished)
                pf::View::animateWithDuration(kBadgeStageDuration, 0, pf::AnimationOptionCurveEaseOut, scaleTo(1.0), nullptr);
        });
    });
}

void playViewController::nextLev(pf::Control& /*sender*/)
{
    playSound("enter");
    if (doneview_)
        doneview_->removeFromSuperview();
    initGame();
    postUserAction("clickNextLevel");
}

void playViewController::backMain(pf::Control& /*sender*/)
{
    playSound("enter");
    dismissViewControllerAnimated_completion(true);
}

// ---- Coins and progress

void playViewController::showCoins()
{
    if (coinLab_)
        coinLab_->setText(pf::format("%d", CoinLedger::balance()));
}

void playViewController::balanceDidChange(const pf::Notification& note)
{
    if (coinLab_)
        coinLab_->setText(pf::format("%d", note.userInfo[CoinLedger::kBalanceKey].intValue()));
}

// ---- Sounds

void playViewController::playSound(const char* name)
{
    if (auto path = pf::Bundle::mainBundle()->pathForResource_ofType(name, "wav"))
        playAction(*path);
    else
        playAction(std::string());
}

void playViewController::playAction(const std::string& path)
{
    if (defaults()->objectForKey("sundstatus") == pf::Value("off"))
        return;
    if (!path.empty()) {
        pf::SystemSoundID created = 0;
        if (pf::SystemSound::createSystemSoundID(pf::URL::fileURLWithPath(path), &created) == pf::SystemSound::kSystemSoundNoError) {
            // The previous sound has played its part; only the last one is kept.
            if (soundID_ != 0)
                pf::SystemSound::disposeSystemSoundID(soundID_);
            soundID_ = created;
        } else {
            pf::log("Failed to create sound ");
        }
    }
    pf::SystemSound::playSystemSound(soundID_);
}

// ---- Buttons of later features

void playViewController::useTips(pf::Control& /*sender*/)
{
    playSound("enter");
    auto dialog = confirmDialog("提示", "确认花掉300个金币获得文字提示", &playViewController::takeHint);
    dialog->setTransitionStyle(AlertPanelTransitionStyleDropDown);
    dialog->setBackgroundStyle(kSolidDimming);
    dialog->show();
}

std::shared_ptr<AlertPanel> playViewController::confirmDialog(const char* title, const char* message, void (playViewController::*confirmed)())
{
    auto dialog = AlertPanel::initWithTitle_andMessage(title, message);
    dialog->addButtonWithTitle_type_handler("取消", AlertPanelButtonTypeCancel, [](AlertPanel&) { });
    std::weak_ptr<playViewController> weakSelf = std::static_pointer_cast<playViewController>(shared_from_this());
    dialog->addButtonWithTitle_type_handler("确认", AlertPanelButtonTypeDestructive, [weakSelf, confirmed](AlertPanel&) {
        if (auto self = weakSelf.lock())
            ((*self).*confirmed)();
    });
    return dialog;
}

void playViewController::takeHint()
{
    if (CoinLedger::balance() < getTipsCoin_) {
        postUserAction("buyCoinBegin");
        confirmDialog("金币不足", "金币不足，去商店补充？", &playViewController::buyCoin)->show();
        return;
    }
    size_t slot = 0;
    while (slot < selectList_.size() && isRevealed(slot))
        ++slot;
    if (slot == selectList_.size()) {
        pf::logMessage("every letter of the level is revealed: the hint costs nothing and gives nothing");
        return;
    }
    std::string letter = selectList_[slot]["z"].stringValue();
    // A hint whose price cannot be stored is not given (and costs nothing, and is not reported).
    if (!CoinLedger::change(-std::int64_t(getTipsCoin_), pf::Dictionary { { tipsKey(nowLevel_, slot), pf::Value(letter) } },
                            [this] { postUserAction("useCoin"); })) {
        NotSavedAlert::show(NotSavedAlert::kHintMessage);
        return;
    }
    fillSlot(slot, letter);
    if (auto button = slotButton(slot))
        button->setTitleColor_forState(pf::Color::black(), pf::ControlStateNormal);
    checkDone();
}

void playViewController::buyCoin()
{
    if (shop_)
        shop_->buyCoin();
}

// Each tap streams the solved level's pronunciation with a new player (the previous one stops). A
// pronunciation that cannot be streamed is silent: the reason goes to the log only.
void playViewController::playFontVoice()
{
    playSound("enter");
    queueplayer_.reset();
    if (nowLevel_ < 1 || size_t(nowLevel_) > fontList_.size())
        return;
    auto url = pf::URL::URLWithString(fontList_[size_t(nowLevel_ - 1)].audioURL);
    if (!url)
        return;
    queueplayer_ = std::make_unique<pf::AudioStreamPlayer>(*url);
    queueplayer_->setCompletion([](const std::optional<pf::Error>& error) {
        if (error)
            pf::log("The pronunciation cannot be played: %@", error->localizedDescription());
    });
    queueplayer_->play();
}

void playViewController::useDele(pf::Control& /*sender*/) { }

// ---- Statistics

void playViewController::postUserAction(const std::string& action)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo("trackUserAction", this,
                                                                                  pf::Value::makeDictionary({ { "ac", action } }));
}

void playViewController::sendLevelRequest(int level)
{
    StatisticsChannel::sendLevel(level, std::static_pointer_cast<playViewController>(shared_from_this()));
}

void playViewController::requestFinished(HttpRequest& request)
{
    std::string body = request.responseString().value_or("");
    pf::log("%@", body);
    auto winner = StatisticsChannel::storeLevelReply(StatisticsChannel::replyObject(body));
    if (winner && doneXunz_)
        doneXunz_->setText(*winner);
}

void playViewController::requestFailed(HttpRequest& /*request*/) { }

// ---- The end of the table

void playViewController::showEndOfTableDialog()
{
    auto dialog = AlertPanel::initWithTitle_andMessage("大侠", "你已通关了，新的关卡即将推出，敬请期待");
    std::weak_ptr<playViewController> weakSelf = std::static_pointer_cast<playViewController>(shared_from_this());
    dialog->addButtonWithTitle_type_handler("再等等", AlertPanelButtonTypeDestructive, [weakSelf](AlertPanel&) {
        if (auto self = weakSelf.lock())
            self->dismissViewControllerAnimated_completion(true);
    });
    dialog->setTransitionStyle(AlertPanelTransitionStyleDropDown);
    dialog->setBackgroundStyle(kSolidDimming);
    dialog->show();
}
