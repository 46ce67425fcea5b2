#include "app/playViewController.h"

std::shared_ptr<playViewController> playViewController::create()
{
    return std::make_shared<playViewController>();
}

playViewController::playViewController() = default;

playViewController::~playViewController() = default;
