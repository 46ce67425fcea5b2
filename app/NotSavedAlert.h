#pragma once

#include <string>

// The game's own dialog saying that a change the player made or earned could not be saved (the
// coin ledger refused it: the home cannot be written): titled "保存失败", the message saying what
// becomes of the change, and one button "关闭". Main thread.
class NotSavedAlert {
public:
    static constexpr const char* kTitle = "保存失败";
    // What each refused change says.
    static constexpr const char* kLevelMessage = "本关的金币和进度没能保存，将在下一次保存时一并记入。";
    static constexpr const char* kHintMessage = "提示没能保存，这次不扣金币。";
    static constexpr const char* kPackMessage = "购买的金币没能保存，将在下次启动时记入。";

    static void show(const std::string& message);
};
