#pragma once

#include "net/http/HttpAutorotatingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <vector>

class HttpRequest;

namespace pf {
class NavigationBar;
class TextField;
}

// The login sheet a request shows when a server (type 0) or a proxy (type 1) asks for a user name
// and password and nobody else answers. One sheet shows at a time; requests that ask meanwhile
// wait in a list and get theirs when it has gone. Login gives the typed credentials to every
// waiting request of the same host, port, scheme, realm and side, and retries each; Cancel fails
// them all. All of it runs on the main thread.
class HttpAuthenticationDialog : public HttpAutorotatingViewController,
                                 public pf::TableViewDataSource,
                                 public pf::TableViewDelegate {
public:
    enum Type { ServerLogin = 0, ProxyLogin = 1 };

    HttpAuthenticationDialog();
    ~HttpAuthenticationDialog() override;

    // Shows a sheet for the request, or puts it in the waiting list when one shows. With no
    // window to show it on, the request's login is cancelled at once.
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request);
    // The sheet on screen (null when none) and the requests waiting for one.
    static std::shared_ptr<HttpAuthenticationDialog> currentDialog();
    static std::vector<std::shared_ptr<HttpRequest>> waitingRequests();
    static void dismissCurrent();
    // A request cancelled by its owner leaves the waiting list; its sheet, if on screen, goes
    // (and the next waiting request's sheet follows).
    static void requestWasCancelled(const std::shared_ptr<HttpRequest>& request);

    void dismiss();
    void show();
    void cancelAuthenticationFromDialog();
    void loginWithCredentialsFromDialog();
    // The waiting requests that take this sheet's answer, then the sheet's own request.
    std::vector<std::shared_ptr<HttpRequest>> requestsRequiringTheseCredentials() const;
    static void presentNextDialog();

    const std::shared_ptr<HttpRequest>& request() const { return request_; }
    Type type() const { return type_; }
    const std::shared_ptr<pf::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<pf::NavigationBar>& navigationBar() const { return bar_; }
    std::shared_ptr<pf::TextField> usernameField() const { return textFieldInRow(0, 0); }
    std::shared_ptr<pf::TextField> passwordField() const { return textFieldInRow(1, 0); }
    std::shared_ptr<pf::TextField> domainField() const { return textFieldInRow(0, 1); }
    std::shared_ptr<pf::TextField> textFieldInRow(int row, int section) const;
    const std::shared_ptr<HttpAutorotatingViewController>& presentingController();

    void showTitle();
    void keyboardWillShow(const pf::Notification& notification);
    void orientationChanged(const pf::Notification& notification);
    void viewDidDisappear(bool animated) override;

    // ---- Table
    int numberOfSectionsInTableView(pf::TableView&) override;
    int tableView_numberOfRowsInSection(pf::TableView&, int section) override;
    std::shared_ptr<pf::TableViewCell> tableView_cellForRowAtIndexPath(pf::TableView&, const pf::IndexPath&) override;
    std::string tableView_titleForHeaderInSection(pf::TableView&, int section) override;
    std::string tableView_titleForFooterInSection(pf::TableView&, int section) override;
    double tableView_heightForHeaderInSection(pf::TableView&, int section) override;
    double tableView_heightForFooterInSection(pf::TableView&, int section) override;

private:
    bool usesNTLM() const;
    void setRequest(std::shared_ptr<HttpRequest> request, Type type);

    std::shared_ptr<HttpRequest> request_;
    Type type_ = ServerLogin;
    std::shared_ptr<pf::TableView> tableView_;
    std::shared_ptr<pf::NavigationBar> bar_;
    std::shared_ptr<HttpAutorotatingViewController> presentingController_;
    // The rows, made once: the table asks for them again as it reloads.
    std::vector<std::shared_ptr<pf::TableViewCell>> cells_;
    bool didEnableRotationNotifications_ = false;
    std::vector<pf::NotificationCenter::ObserverToken> observers_;
};
