#include "launcherwindow.h"

#include <QtTest>

#include <QMetaMethod>
#include <QPushButton>
#include <QStackedWidget>

namespace {

const QString refusedWarning
    = QStringLiteral("warning: curl_easy_perform() failed: \n Couldn't connect to server");

int currentPage(const MainWindow &window)
{
    return window.findChild<QStackedWidget *>("stackedWidget")->currentIndex();
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void pressActsBeforeRelease_data();
    void pressActsBeforeRelease();
    void metaObjectHasThreeSlots();
};

void tst_Window::pressActsBeforeRelease_data()
{
    QTest::addColumn<int>("startPage");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("pageAfterPress");
    QTest::addColumn<QStringList>("logAfterPress");

    QTest::newRow("first game shows the game page") << 0 << "Lumen_Drift" << 1 << QStringList();
    QTest::newRow("back shows the catalogue page") << 1 << "GoBack" << 0 << QStringList();
    QTest::newRow("play runs one check, stays")
        << 1 << "ActionButton" << 1 << QStringList { refusedWarning };
    QTest::newRow("uninstall does nothing") << 1 << "Uninstall" << 1 << QStringList();
    QTest::newRow("info does nothing") << 1 << "InfoButton" << 1 << QStringList();
    for (const char *disabled :
        { "Tin_Harbor", "Pip_The_Pebble", "Cometas", "Zan_Racer", "Sing_Along_Home" })
        QTest::newRow(qPrintable(QStringLiteral("disabled %1 takes no press").arg(disabled)))
            << 0 << disabled << 0 << QStringList();
}

// The button goes down and the mouse is dragged off it before release: the
// action must already have happened on the press, and happen only once.
void tst_Window::pressActsBeforeRelease()
{
    QFETCH(int, startPage);
    QFETCH(QString, button);
    QFETCH(int, pageAfterPress);
    QFETCH(QStringList, logAfterPress);

    const auto window = makeLauncherWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QStackedWidget *>("stackedWidget")->setCurrentIndex(startPage);
    auto *target = window->findChild<QPushButton *>(button);
    QVERIFY(target);
    QSignalSpy pressed(target, &QAbstractButton::pressed);
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    const QString labelBefore
        = window->findChild<QWidget *>("Version")->property("text").toString();

    LogCapture log;
    QTest::mousePress(target, Qt::LeftButton);
    QCOMPARE(currentPage(*window), pageAfterPress);
    QCOMPARE(log.lines(), logAfterPress);
    QCOMPARE(pressed.count(), target->isEnabled() ? 1 : 0);

    QTest::mouseMove(target, QPoint(-20, -20));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(currentPage(*window), pageAfterPress);
    QCOMPARE(log.lines(), logAfterPress);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(window->findChild<QWidget *>("Version")->property("text").toString(), labelBefore);
}

void tst_Window::metaObjectHasThreeSlots()
{
    const auto window = makeLauncherWindow();
    const QMetaObject *meta = window->metaObject();
    QCOMPARE(meta->className(), "MainWindow");
    QCOMPARE(meta->superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
    const QByteArrayList slotNames = { "LumenDrift", "GoBack", "GetStatus" };
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod slot = meta->method(meta->methodOffset() + i);
        QCOMPARE(slot.name(), slotNames[i]);
        QCOMPARE(slot.methodType(), QMetaMethod::Slot);
        QCOMPARE(slot.access(), QMetaMethod::Public);
        QCOMPARE(slot.returnType(), int(QMetaType::Void));
        QCOMPARE(slot.parameterCount(), 0);
    }
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
    QCOMPARE(meta->enumeratorCount(), meta->enumeratorOffset());
    QCOMPARE(meta->classInfoCount(), meta->classInfoOffset());
    QCOMPARE(meta->constructorCount(), 0);
    QCOMPARE(window->qt_metacast("MainWindow"), static_cast<void *>(window.get()));
    QCOMPARE(window->qt_metacast(nullptr), nullptr);

    // Dispatch by name reaches the slot of that name.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "GoBack"));
    QCOMPARE(currentPage(*window), 0);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "LumenDrift"));
    QCOMPARE(currentPage(*window), 1);
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
