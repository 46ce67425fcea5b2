#pragma once

#include "platform/ui/ViewController.h"

#include <memory>

// The game screen: one rare character per level, answered on a letter pad (details follow).
class playViewController : public pf::ViewController {
public:
    // Made by the home screen for each tap on its play button, then presented modally.
    static std::shared_ptr<playViewController> create();

    playViewController();
    ~playViewController() override;
};
