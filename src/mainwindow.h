// The launcher window.
//
// MainWindow owns its form (MainWindowForm builds the widget tree), switches
// between the catalogue page and the game page, and runs the status check:
// GetStatus downloads the status manifest over HTTPS with libcurl, logs the
// raw body and hands the parsed root object to SaveStatus, which keeps the
// published launcher version in currentVersion and logs it. Every result and
// failure goes to the Qt message log; nothing is shown in a dialog.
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

// libcurl write callback: appends the received bytes to the std::string
// that CURLOPT_WRITEDATA points at.
std::size_t WriteCallback(char *contents, std::size_t size, std::size_t nmemb, void *userp);
