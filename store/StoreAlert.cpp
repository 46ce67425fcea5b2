/*
 * Shows store alerts through the test presenter when one is set, otherwise through the platform's
 * alert view.
 */
#include "store/StoreAlert.h"

#include "platform/ui/AlertView.h"

namespace StoreAlert {

namespace {
Presenter& presenter()
{
    // Never deleted, so it stays valid at process exit.
    static auto* shared = new Presenter;
    return *shared;
}
}

void show(const std::string& title, const std::string& message, const std::string& button)
{
    if (presenter()) {
        presenter()(title, message, button);
        return;
    }
    pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(title, message, {}, button, {})->show();
}

void setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

} // namespace StoreAlert
