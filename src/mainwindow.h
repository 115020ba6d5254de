// The launcher window.
//
// MainWindow owns its form (MainWindowForm builds the widget tree), switches
// between the catalogue page and the game page, and runs the status check:
// GetStatus downloads the status manifest over HTTPS with libcurl, logs the
// body (its control characters shown, not sent raw to the console) and hands
// the parsed root object to SaveStatus, which keeps the published launcher
// version in currentVersion and logs it. Every result and failure goes to the
// Qt message log; nothing is shown in a dialog. The transfer's options live in
// statustransfer.h; the steps after the transfer are static members, so that
// the studio's orlenna-manifest runs the very code, and logs the very lines,
// of a player's launcher without a window.
#pragma once

#include <QMainWindow>

#include <cstddef>
#include <cstdint>
#include <string>

#include <curl/curl.h>

class MainWindowForm;
class QJsonObject;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The launcher version: major.minor.patch as three 32-bit signed integers.
    struct version
    {
        version(std::int32_t major, std::int32_t minor, std::int32_t patch);
        // Parses a major.minor.patch text. A text of other than three pieces,
        // or with a piece that is not a 32-bit decimal integer, logs one
        // "Wrong version format" warning and gives 0.0.0.
        explicit version(std::string text);

        std::string toString() const;

        std::int32_t major;
        std::int32_t minor;
        std::int32_t patch;
    };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void SaveStatus(QJsonObject &obj);

    // The steps of a check after its transfer, in the order GetStatus and
    // SaveStatus take them, each with the log line it writes: the warning of a
    // failed transfer; the raw body's info line; the body read as JSON (an
    // empty object when it is not one); the text of Launcher.Version (empty
    // when missing or not a string); the version line.
    static void LogFailure(CURLcode res);
    static void LogBody(const std::string &pagedata);
    static QJsonObject ParseBody(const std::string &pagedata);
    static std::string VersionText(const QJsonObject &obj);
    static void LogVersion(const version &value);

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
