#pragma once

#include <climits>

// The full-screen ads one owner (a kit screen, a mediation glue) has put up, among the process's
// count (BRXObjectPrivate::fullScreenAdWillPresent / fullScreenAdDidDismiss, with the owner's
// notice object). Each ad goes into the process's count once and comes out once: a dismissal
// when none of this owner's ads is up changes nothing, and whatever is still up when the count is
// destroyed comes out then. An owner that lets its ads go therefore never leaves the process's
// count up, which would hold every banner's refresh back for the rest of the process.
// Main thread only.
class BRXFullScreenAdCount {
public:
    explicit BRXFullScreenAdCount(const void* object = nullptr) : object_(object) { }
    ~BRXFullScreenAdCount() { giveBack(); }
    BRXFullScreenAdCount(const BRXFullScreenAdCount&) = delete;
    BRXFullScreenAdCount& operator=(const BRXFullScreenAdCount&) = delete;

    void presented();
    // False, telling nothing, when none of the owner's ads is up.
    bool dismissed();
    // The end of up to `count` of the ads still up.
    void giveBack(int count = INT_MAX);
    int up() const { return up_; }

private:
    const void* object_;
    int up_ = 0;
};
