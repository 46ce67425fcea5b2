/*
 * Shows the not-saved dialog with the caller's message and one close button whose handler does
 * nothing.
 */
#include "app/NotSavedAlert.h"

#include "app/widgets/AlertPanel.h"

void NotSavedAlert::show(const std::string& message)
{
    auto dialog = AlertPanel::initWithTitle_andMessage(kTitle, message);
    dialog->addButtonWithTitle_type_handler("关闭", AlertPanelButtonTypeCancel, [](AlertPanel&) { });
    dialog->show();
}
