#pragma once

#include <functional>
#include <string>

// The alerts the purchase classes show: a title, a message and one button, no delegate. Tests set
// a presenter that records them instead.
namespace StoreAlert {

using Presenter = std::function<void(const std::string& title, const std::string& message, const std::string& button)>;

void show(const std::string& title, const std::string& message, const std::string& button);
// An empty presenter goes back to the platform's alert view.
void setPresenter(Presenter presenter);

} // namespace StoreAlert
