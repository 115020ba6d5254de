// The launcher window.
//
// MainWindow owns its form (MainWindowForm builds the widget tree), switches
// between the catalogue page and the game page, and runs the status check:
// GetStatus downloads the status manifest over HTTPS with libcurl, logs the
// body and hands the parsed root object to SaveStatus, which keeps the
// published launcher version in currentVersion and logs it. The check's
// steps, its log lines and the version type live in the status check's own
// library (statuscheck.h, statustransfer.h), which needs no window, so that
// the studio's orlenna-manifest runs the very code of a player's launcher
// without one. Every result and failure goes to the Qt message log; nothing
// is shown in a dialog.
#pragma once

#include "statuscheck.h"

#include <QMainWindow>

#include <curl/curl.h>

class MainWindowForm;
class QJsonObject;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The launcher version, as the status check reads it.
    using version = StatusCheck::version;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void SaveStatus(QJsonObject &obj);

public slots:
    void LumenDrift();
    void GoBack();
    void GetStatus();

private:
    MainWindowForm *ui;
    CURL *curl;
    version currentVersion;

    // Tests read the version the window keeps.
    friend class StatusProbe;
};
