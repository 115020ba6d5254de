/*
 * Fetches the published launcher version at start-up and on each press of ActionButton, and
 * switches the stack between its two pages. GetStatus blocks the calling thread while libcurl
 * transfers, then passes the parsed body to SaveStatus, which stores the version.
 */
#include "mainwindow.h"

#include "mainwindowform.h"
#include "statustransfer.h"

#include <QJsonObject>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowForm)
    , curl(nullptr)
    , currentVersion(0, 0, 0)
{
    ui->setupUi(this);
    curl_global_init(CURL_GLOBAL_ALL);
    GetStatus();
    connect(ui->Lumen_Drift, &QAbstractButton::pressed, this, &MainWindow::LumenDrift);
    connect(ui->GoBack, &QAbstractButton::pressed, this, &MainWindow::GoBack);
    connect(ui->ActionButton, &QAbstractButton::pressed, this, &MainWindow::GetStatus);
}

MainWindow::~MainWindow()
{
    // Frees the form's pointers alone; the widgets go later, in the base class's destructor.
    delete ui;
}

void MainWindow::LumenDrift()
{
    ui->stackedWidget->setCurrentIndex(1);
}

void MainWindow::GoBack()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void MainWindow::GetStatus()
{
    curl = curl_easy_init();
    if (curl) {
        std::string pagedata;
        StatusTransfer::setOptions(curl, &pagedata, StatusTransfer::manifestUrl);
        const CURLcode res = curl_easy_perform(curl);
        if (res != CURLE_OK) {
            StatusCheck::LogFailure(res);
        } else {
            StatusCheck::LogBody(pagedata);
            QJsonObject obj = StatusCheck::ParseBody(pagedata);
            SaveStatus(obj);
        }
        curl_easy_cleanup(curl);
    }
    curl_global_cleanup();
}

void MainWindow::SaveStatus(QJsonObject &obj)
{
    const std::string versionString = StatusCheck::VersionText(obj);
    // Text that is not three dot-separated integers, such as 1.4 or the empty text of a missing
    // key, stores 0.0.0.
    currentVersion = version(versionString);
    StatusCheck::LogVersion(currentVersion);
}
