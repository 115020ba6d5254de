// The launcher window used with the keyboard alone, and what a screen reader
// follows: Return, Enter and Space presses, the focus order, the focus after
// a page change, and the focus ring that only keyboard use shows.
#include "keyboardaccess.h"
#include "launcherwindow.h"

#include <QtTest>

#include <QAccessible>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace {

const QStringList buttonNames = { "Lumen_Drift", "Tin_Harbor", "Pip_The_Pebble", "Cometas",
    "Zan_Racer", "Sing_Along_Home", "ActionButton", "Uninstall", "InfoButton", "GoBack" };

QStackedWidget *pagesOf(QWidget *window)
{
    return window->findChild<QStackedWidget *>("stackedWidget");
}

QPushButton *buttonOf(QWidget *window, const QString &name)
{
    return window->findChild<QPushButton *>(name);
}

QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                       : QStringLiteral("(none)");
}

// A window shown and active, as a player gets it, on the given page. The
// catalogue is reached as a player reaches it, from the focused back button,
// which the game page then keeps as its focus widget: Qt would give it the
// focus again when the page comes back.
std::unique_ptr<MainWindow> shownWindow(int page = 1)
{
    auto window = makeLauncherWindow();
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    if (page == 0) {
        buttonOf(window.get(), "GoBack")->setFocus(Qt::TabFocusReason);
        window->GoBack();
    }
    return window;
}

// Through the window, as the platform delivers keys: to the focus widget.
// Qt Test's own key functions know no auto-repeat, nor the platform's time
// of a key event (in milliseconds; 0 where a platform gives none).
void sendKey(QWidget *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
    bool autoRepeat = false, quint64 timestamp = 0)
{
    const QString text = key == Qt::Key_Space           ? QStringLiteral(" ")
        : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                                        : QString();
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

void tab(QWidget *window, bool backwards = false)
{
    if (backwards)
        QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
}

// Counts of every button's signals while it lives.
class ButtonSignals
{
public:
    explicit ButtonSignals(QWidget *window)
    {
        for (const QString &name : buttonNames) {
            QPushButton *button = buttonOf(window, name);
            QObject::connect(
                button, &QAbstractButton::pressed, &receiver, [this, name] { ++pressed[name]; });
            QObject::connect(
                button, &QAbstractButton::released, &receiver, [this, name] { ++released[name]; });
            QObject::connect(
                button, &QAbstractButton::clicked, &receiver, [this, name] { ++clicked[name]; });
        }
    }
    // "pressed released clicked" of one button.
    QString of(const QString &name) const
    {
        return QStringLiteral("%1 %2 %3")
            .arg(pressed.value(name))
            .arg(released.value(name))
            .arg(clicked.value(name));
    }
    // The buttons but `name` that gave any signal.
    QStringList othersSignalled(const QString &name) const
    {
        QStringList others;
        for (const QString &other : buttonNames)
            if (other != name && of(other) != QLatin1String("0 0 0"))
                others << other + ' ' + of(other);
        return others;
    }

private:
    QHash<QString, int> pressed, released, clicked;
    QObject receiver; // goes first, and its connections with it
};

qreal relativeLuminance(QColor colour)
{
    const auto linear
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

qreal contrastRatio(QColor a, QColor b)
{
    const qreal la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels of the window that differ between two grabs of it.
QRegion changedPixels(const QImage &before, const QImage &after)
{
    QRegion changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed += QRect(x, y, 1, 1);
    return changed;
}

struct Crossing
{
    QString failure; // empty when the ring crosses the line as it must
    int width = 0;
};

// Walks from just outside the painted edge at `edge` inwards (step `step`)
// through the pixels that the ring changed. The ring must start right at the
// edge, be at least 2 pixels wide, and each of its pixels must stand out by
// 3:1 from the unchanged pixel beside it on either side.
Crossing crossRing(const QImage &plain, const QImage &ringed, QPoint edge, QPoint step)
{
    Crossing crossing;
    const QColor outside = ringed.pixelColor(edge - step);
    if (outside != plain.pixelColor(edge - step))
        return { QStringLiteral("the pixel outside the button changed"), 0 };
    QPoint at = edge;
    while (ringed.pixel(at) != plain.pixel(at) && crossing.width < 12) {
        at += step;
        ++crossing.width;
    }
    if (crossing.width < 2)
        return { QStringLiteral("%1 pixels of ring at the edge").arg(crossing.width), 0 };
    const QColor first = ringed.pixelColor(edge);
    const QColor last = ringed.pixelColor(at - step);
    const QColor inside = ringed.pixelColor(at);
    if (contrastRatio(first, outside) < 3)
        crossing.failure = QStringLiteral("ring %1 beside %2 outside: %3:1")
                               .arg(first.name(), outside.name())
                               .arg(contrastRatio(first, outside));
    else if (contrastRatio(last, inside) < 3)
        crossing.failure = QStringLiteral("ring %1 beside %2 inside: %3:1")
                               .arg(last.name(), inside.name())
                               .arg(contrastRatio(last, inside));
    return crossing;
}

// Leaves the mouse over the panel's empty lower right, away from every
// button, so that no button is drawn under the mouse.
void moveMouseAway(QWidget *window)
{
    QTest::mouseMove(window, QPoint(780, 580));
}

// The window as it is drawn afresh now.
QImage rendered(QWidget *window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The window as the screen shows it: what it last painted, as the platform
// holds it. A widget that is not repainted keeps its old pixels here.
QImage onScreen(QWidget *window)
{
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QString boxOf(const QRegion &region)
{
    const QRect box = region.boundingRect();
    return QStringLiteral("(%1, %2)-(%3, %4)")
        .arg(box.left())
        .arg(box.top())
        .arg(box.right())
        .arg(box.bottom());
}

// One step of a player: "Tab", "click <button>", or a key pressed and let
// go on the focused button ("Return", "Space", "Enter", "Shift",
// "Ctrl+Return"). The mouse then rests away from the buttons.
void act(QWidget *window, const QString &step)
{
    if (step.startsWith(QLatin1String("click "))) {
        QTest::mouseClick(buttonOf(window, step.mid(6)), Qt::LeftButton);
    } else if (step == QLatin1String("Tab")) {
        tab(window);
    } else {
        const struct
        {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {
            { "Return", Qt::Key_Return, Qt::NoModifier },
            { "Space", Qt::Key_Space, Qt::NoModifier },
            { "Enter", Qt::Key_Enter, Qt::KeypadModifier },
            { "Shift", Qt::Key_Shift, Qt::NoModifier },
            { "Ctrl+Return", Qt::Key_Return, Qt::ControlModifier },
        };
        const auto *key = std::find_if(std::begin(keys), std::end(keys),
            [&](const auto &candidate) { return step == QLatin1String(candidate.name); });
        QVERIFY2(key != std::end(keys), qPrintable(step));
        QTest::keyClick(window->windowHandle(), key->key, key->modifiers);
    }
    moveMouseAway(window);
}

} // namespace

class tst_Keyboard : public QObject
{
    Q_OBJECT

private slots:
    void keysPressLikeSpace_data();
    void keysPressLikeSpace();
    void unmarkedRepeatPressesNothing_data();
    void unmarkedRepeatPressesNothing();
    void focusOrder_data();
    void focusOrder();
    void pageChangeFocusesFirstControl_data();
    void pageChangeFocusesFirstControl();
    void keyboardFocusShowsRing_data();
    void keyboardFocusShowsRing();
    void mousePressHidesRing_data();
    void mousePressHidesRing();
    void screenFollowsRing_data();
    void screenFollowsRing();
#ifdef LAUNCHER_DOCS_DIR
    void mouseUseKeepsThePictures();
#endif
};

void tst_Keyboard::keysPressLikeSpace_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("pageAfter");
    QTest::addColumn<QString>("signalsAfterPress"); // pressed released clicked
    QTest::addColumn<QString>("signalsAfterRelease");
    QTest::addColumn<int>("checks"); // status checks run (Play's warning lines)

    const struct
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        { "Space", Qt::Key_Space, Qt::NoModifier },
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
    };
    for (const auto &key : keys) {
        const auto row = [&](const char *what) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(key.name, what)));
        };
        // A button that stays shown is released and clicked by the key's
        // release. A button that switches the page is hidden by its press,
        // which lets it go up without a click; the release then reaches the
        // next page's first control, which it leaves alone. So with Space.
        *row("on Play") << 1 << "ActionButton" << key.key << key.modifiers << 1 << "1 0 0"
                        << "1 1 1" << 1;
        *row("on uninstall") << 1 << "Uninstall" << key.key << key.modifiers << 1 << "1 0 0"
                             << "1 1 1" << 0;
        *row("on info") << 1 << "InfoButton" << key.key << key.modifiers << 1 << "1 0 0"
                        << "1 1 1" << 0;
        *row("on back") << 1 << "GoBack" << key.key << key.modifiers << 0 << "1 1 0"
                        << "1 1 0" << 0;
        *row("on the first game") << 0 << "Lumen_Drift" << key.key << key.modifiers << 1 << "1 1 0"
                                  << "1 1 0" << 0;
    }
    // With a modifier, Return is left to whatever else may want it.
    QTest::newRow("Ctrl+Return on info")
        << 1 << "InfoButton" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << 1 << "0 0 0"
        << "0 0 0" << 0;
}

// The key goes down, repeats three times as a held key does (X11 sends a
// release and a press for each repeat, both marked as auto-repeated), and is
// released: one press, at the first key press only.
void tst_Keyboard::keysPressLikeSpace()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, pageAfter);
    QFETCH(QString, signalsAfterPress);
    QFETCH(QString, signalsAfterRelease);
    QFETCH(int, checks);

    const auto window = shownWindow(page);
    QVERIFY(window);
    buttonOf(window.get(), button)->setFocus(Qt::TabFocusReason);
    QCOMPARE(focusName(), button);
    ButtonSignals signalCounts(window.get());
    LogCapture log;

    sendKey(window.get(), QEvent::KeyPress, key, modifiers);
    QCOMPARE(signalCounts.of(button), signalsAfterPress);
    QCOMPARE(pagesOf(window.get())->currentIndex(), pageAfter);
    QCOMPARE(log.lines().size(), checks);

    for (int repeat = 0; repeat < 3; ++repeat) {
        sendKey(window.get(), QEvent::KeyRelease, key, modifiers, true);
        sendKey(window.get(), QEvent::KeyPress, key, modifiers, true);
    }
    QCOMPARE(signalCounts.of(button), signalsAfterPress);
    QCOMPARE(log.lines().size(), checks);

    sendKey(window.get(), QEvent::KeyRelease, key, modifiers);
    QCOMPARE(signalCounts.of(button), signalsAfterRelease);
    QCOMPARE(signalCounts.othersSignalled(button), QStringList());
    QCOMPARE(pagesOf(window.get())->currentIndex(), pageAfter);
    QCOMPARE(log.lines().size(), checks);
}

void tst_Keyboard::unmarkedRepeatPressesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("timed"); // the events carry the platform's times
    QTest::addColumn<int>("gap"); // milliseconds from the release to the next press
    QTest::addColumn<bool>("pressesAgain");

    const struct
    {
        const char *name;
        const char *button;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        { "Space on Play", "ActionButton", Qt::Key_Space, Qt::NoModifier },
        { "Return on Play", "ActionButton", Qt::Key_Return, Qt::NoModifier },
        { "keypad Enter on Play", "ActionButton", Qt::Key_Enter, Qt::KeypadModifier },
        { "Return on info", "InfoButton", Qt::Key_Return, Qt::NoModifier },
    };
    const int within = int(KeyboardAccess::stillHeldWithinMs);
    for (const auto &key : keys) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(key.name, what)))
                << key.button << key.key << key.modifiers;
        };
        // As the X server repeats a held key: the release and the press are
        // copies of one event, with one time stamp.
        row("a repeat at the release's time") << true << 0 << false;
        row("a press just inside the hold time") << true << within - 1 << false;
        row("a press again once the hold time is up") << true << within << true;
        // As Qt's bridge to screen readers passes keys on: without times.
        row("a repeat at once, no times") << false << 0 << false;
        row("a press again well after the release, no times") << false << 3 * within << true;
    }
}

// A key goes down, comes up and goes down again, none of it marked as
// auto-repeated, and is let go: a press that follows its release closely
// is the key still held, which presses the button once; a later press is
// another one. Play runs one status check for each press.
void tst_Keyboard::unmarkedRepeatPressesNothing()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, timed);
    QFETCH(int, gap);
    QFETCH(bool, pressesAgain);

    // Without times, a press that must come at once is sent again on a fresh
    // window when the machine held the test up for half the time.
    const qint64 atOnce = KeyboardAccess::stillHeldWithinMs / 2;
    for (int attempt = 1;; ++attempt) {
        const auto window = shownWindow();
        QVERIFY(window);
        buttonOf(window.get(), button)->setFocus(Qt::TabFocusReason);
        ButtonSignals signalCounts(window.get());
        LogCapture log;
        const quint64 releasedAt = timed ? 5000 : 0;
        const quint64 pressedAgainAt = timed ? releasedAt + gap : 0;

        sendKey(window.get(), QEvent::KeyPress, key, modifiers, false, timed ? 4000 : 0);
        sendKey(window.get(), QEvent::KeyRelease, key, modifiers, false, releasedAt);
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        if (!timed && gap > 0)
            QTest::qWait(gap);
        sendKey(window.get(), QEvent::KeyPress, key, modifiers, false, pressedAgainAt);
        const qint64 waited = sinceRelease.elapsed();
        sendKey(window.get(), QEvent::KeyRelease, key, modifiers, false,
            timed ? pressedAgainAt + 300 : 0);
        if (!timed && gap == 0 && waited >= atOnce && attempt < 10)
            continue;

        QCOMPARE(signalCounts.of(button), pressesAgain ? "2 2 2" : "1 1 1");
        QCOMPARE(signalCounts.othersSignalled(button), QStringList());
        const int checks = button == "ActionButton" ? (pressesAgain ? 2 : 1) : 0;
        QCOMPARE(log.lines().size(), checks);
        return;
    }
}

void tst_Keyboard::focusOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("focusAfterEachKey");

    // The game page in its layout's order, from the top left, round and round.
    QTest::newRow("game page, Tab")
        << 1 << false
        << QStringList { "GoBack", "Uninstall", "InfoButton", "ActionButton", "GoBack" };
    QTest::newRow("game page, Shift+Tab")
        << 1 << true
        << QStringList { "InfoButton", "Uninstall", "GoBack", "ActionButton", "InfoButton" };
    // The catalogue's one enabled control keeps the focus; the hidden game
    // page's buttons are never reached.
    QTest::newRow("catalogue, Tab") << 0 << false << QStringList { "Lumen_Drift", "Lumen_Drift" };
    QTest::newRow("catalogue, Shift+Tab")
        << 0 << true << QStringList { "Lumen_Drift", "Lumen_Drift" };
}

void tst_Keyboard::focusOrder()
{
    QFETCH(int, page);
    QFETCH(bool, backwards);
    QFETCH(QStringList, focusAfterEachKey);

    const auto window = shownWindow(page);
    QVERIFY(window);
    // The window opens with Play focused; the catalogue with its game.
    QCOMPARE(
        focusName(), page == 1 ? QStringLiteral("ActionButton") : QStringLiteral("Lumen_Drift"));
    QStringList focus;
    for (int i = 0; i < focusAfterEachKey.size(); ++i) {
        tab(window.get(), backwards);
        focus << focusName();
    }
    QCOMPARE(focus, focusAfterEachKey);
}

void tst_Keyboard::pageChangeFocusesFirstControl_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("pageAfter");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("pageName"); // the named panel around the focus

    for (const char *how : { "mouse", "Return", "Space", "accessible press", "slot" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 on back").arg(how)))
            << how << "GoBack" << 0 << "Lumen_Drift"
            << "Game catalogue";
        QTest::newRow(qPrintable(QStringLiteral("%1 on the first game").arg(how)))
            << how << "Lumen_Drift" << 1 << "ActionButton"
            << "Lumen Drift";
    }
}

// The page shown, however it was reached, has its first control focused, and
// assistive technology finds that control focused inside the named page.
void tst_Keyboard::pageChangeFocusesFirstControl()
{
    QFETCH(QString, how);
    QFETCH(QString, button);
    QFETCH(int, pageAfter);
    QFETCH(QString, focusAfter);
    QFETCH(QString, pageName);

    const auto window = shownWindow(1 - pageAfter);
    QVERIFY(window);
    QPushButton *target = buttonOf(window.get(), button);
    target->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(target, &QAbstractButton::clicked);

    if (how == "mouse") {
        QTest::mouseClick(target, Qt::LeftButton);
    } else if (how == "Return" || how == "Space") {
        QTest::keyClick(window->windowHandle(), how == "Return" ? Qt::Key_Return : Qt::Key_Space);
    } else if (how == "accessible press") {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(target);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(clicked.wait()); // the press's animation ends
    } else {
        QVERIFY(
            QMetaObject::invokeMethod(window.get(), button == "GoBack" ? "GoBack" : "LumenDrift"));
    }

    QCOMPARE(pagesOf(window.get())->currentIndex(), pageAfter);
    QCOMPARE(focusName(), focusAfter);
    QAccessibleInterface *focused
        = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    QVERIFY(focused->state().focused);
    QAccessibleInterface *panel = focused->parent();
    while (panel && panel->role() != QAccessible::Pane)
        panel = panel->parent();
    QVERIFY(panel);
    QCOMPARE(panel->text(QAccessible::Name), pageName);
    QVERIFY(!panel->state().invisible);
}

void tst_Keyboard::keyboardFocusShowsRing_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tabs"); // Tab presses from the page's first control; < 0: Shift+Tab
    QTest::addColumn<QString>("button");
    QTest::addColumn<QRect>("painted"); // where the button's sheet paints it

    QTest::newRow("back") << 1 << 1 << "GoBack" << QRect(0, 0, 50, 50);
    QTest::newRow("uninstall") << 1 << 2 << "Uninstall" << QRect(0, 0, 50, 50);
    QTest::newRow("info, 30 pixels") << 1 << -1 << "InfoButton" << QRect(0, 0, 30, 30);
    // Inside Play's 110-pixel margins, around the coral that is drawn.
    QTest::newRow("Play") << 1 << 4 << "ActionButton" << QRect(110, 110, 506, 55);
    QTest::newRow("the first game, on white") << 0 << 1 << "Lumen_Drift" << QRect();
}

// After Tab or Shift+Tab the focused button, and nothing else in the window,
// changes: a ring along its painted edge that stands out by 3:1 from what
// is beside it, on all four sides.
void tst_Keyboard::keyboardFocusShowsRing()
{
    QFETCH(int, page);
    QFETCH(int, tabs);
    QFETCH(QString, button);
    QFETCH(QRect, painted);

    const auto window = shownWindow(page);
    QVERIFY(window);
    QPushButton *target = buttonOf(window.get(), button);
    if (painted.isNull())
        painted = target->rect();
    const QImage plain = window->grab().toImage();

    for (int i = 0; i < std::abs(tabs); ++i)
        tab(window.get(), tabs < 0);
    QCOMPARE(focusName(), button);
    const QImage ringed = window->grab().toImage();

    const QRect paintedInWindow(target->mapTo(window.get(), painted.topLeft()), painted.size());
    const QRegion changed = changedPixels(plain, ringed);
    QVERIFY2(!changed.isEmpty(), "the focus does not show");
    QCOMPARE(changed.subtracted(paintedInWindow), QRegion());

    const QPoint centre = paintedInWindow.center();
    const struct
    {
        const char *side;
        QPoint edge, step;
    } sides[] = {
        { "left", { paintedInWindow.left(), centre.y() }, { 1, 0 } },
        { "right", { paintedInWindow.right(), centre.y() }, { -1, 0 } },
        { "top", { centre.x(), paintedInWindow.top() }, { 0, 1 } },
        { "bottom", { centre.x(), paintedInWindow.bottom() }, { 0, -1 } },
    };
    for (const auto &side : sides) {
        const Crossing crossing = crossRing(plain, ringed, side.edge, side.step);
        QVERIFY2(crossing.failure.isEmpty(), qPrintable(side.side + (": " + crossing.failure)));
    }
}

void tst_Keyboard::mousePressHidesRing_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("clicked");

    QTest::newRow("the ringed button itself") << 2 << "Uninstall";
    QTest::newRow("another button") << 1 << "InfoButton";
}

// A player who tabs, then takes the mouse, sees the window as a mouse user
// does; the next Tab shows the ring again.
void tst_Keyboard::mousePressHidesRing()
{
    QFETCH(int, tabs);
    QFETCH(QString, clicked);

    const auto window = shownWindow();
    QVERIFY(window);
    moveMouseAway(window.get());
    const QImage plain = window->grab().toImage();

    for (int i = 0; i < tabs; ++i)
        tab(window.get());
    QVERIFY(window->grab().toImage() != plain);

    QTest::mouseClick(buttonOf(window.get(), clicked), Qt::LeftButton);
    moveMouseAway(window.get());
    QCOMPARE(focusName(), clicked);
    QCOMPARE(changedPixels(plain, window->grab().toImage()), QRegion());

    tab(window.get());
    QWidget *focused = QApplication::focusWidget();
    const QRegion changed = changedPixels(plain, window->grab().toImage());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.subtracted(QRect(focused->mapTo(window.get(), QPoint()), focused->size())),
        QRegion());
}

void tst_Keyboard::screenFollowsRing_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("focus"); // the focused button after the steps
    QTest::addColumn<bool>("ringed");

    // A click leaves the ring off; the key that follows, on the button the
    // click focused, shows it, whether or not the key presses the button.
    QTest::newRow("Return after a click")
        << 1 << QStringList { "click Uninstall", "Return" } << "Uninstall" << true;
    QTest::newRow("Space after a click")
        << 1 << QStringList { "click Uninstall", "Space" } << "Uninstall" << true;
    QTest::newRow("keypad Enter after a click")
        << 1 << QStringList { "click InfoButton", "Enter" } << "InfoButton" << true;
    QTest::newRow("Return on Play after a click on it")
        << 1 << QStringList { "click ActionButton", "Return" } << "ActionButton" << true;
    // Keys that press nothing: the ring is all that changes, so nothing but
    // the ring's own change repaints the button.
    QTest::newRow("Shift after a click")
        << 1 << QStringList { "click InfoButton", "Shift" } << "InfoButton" << true;
    QTest::newRow("Ctrl+Return after a click")
        << 1 << QStringList { "click Uninstall", "Ctrl+Return" } << "Uninstall" << true;
    // A click on a game that cannot be chosen leaves the focus where it was
    // and takes the ring away, which is all that changes.
    QTest::newRow("a click on a game not yet available, after Tab")
        << 0 << QStringList { "Tab", "click Tin_Harbor" } << "Lumen_Drift" << false;
    QTest::newRow("a click on the ringed button")
        << 1 << QStringList { "Tab", "Tab", "click Uninstall" } << "Uninstall" << false;
}

// Whether the ring is on is decided by the last input, and the screen
// follows: the window drawn afresh differs from its first look by the ring
// around the focused button alone (or not at all), and the pixels on the
// screen come to be that drawing.
void tst_Keyboard::screenFollowsRing()
{
    QFETCH(int, page);
    QFETCH(QStringList, steps);
    QFETCH(QString, focus);
    QFETCH(bool, ringed);

    const auto window = shownWindow(page);
    QVERIFY(window);
    LogCapture log; // Play's status checks
    moveMouseAway(window.get());
    const QImage plain = rendered(window.get());
    QTRY_COMPARE(onScreen(window.get()), plain);

    for (const QString &step : steps) {
        act(window.get(), step);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(focusName(), focus);
    const QImage now = rendered(window.get());
    const QRegion changed = changedPixels(plain, now);
    if (ringed) {
        QVERIFY2(!changed.isEmpty(), "no ring");
        QPushButton *button = buttonOf(window.get(), focus);
        QCOMPARE(changed.subtracted(QRect(button->mapTo(window.get(), QPoint()), button->size())),
            QRegion());
    } else {
        QCOMPARE(changed, QRegion());
    }
    QTRY_VERIFY2(onScreen(window.get()) == now,
        qPrintable(QStringLiteral("the screen is not repainted where it changed, within %1")
                       .arg(boxOf(changedPixels(onScreen(window.get()), now)))));
}

#ifdef LAUNCHER_DOCS_DIR
// The README's pictures are the window as a mouse user sees it, focus and
// all: at start with Play focused, and on the catalogue reached by a click.
void tst_Keyboard::mouseUseKeepsThePictures()
{
    const auto window = shownWindow();
    QVERIFY(window);
    moveMouseAway(window.get());
    QCOMPARE(focusName(), QStringLiteral("ActionButton"));
    const QImage game(QStringLiteral(LAUNCHER_DOCS_DIR "/screenshot-game.png"));
    QCOMPARE(window->grab().toImage().convertToFormat(game.format()), game);

    QTest::mouseClick(buttonOf(window.get(), "GoBack"), Qt::LeftButton);
    moveMouseAway(window.get());
    QCOMPARE(focusName(), QStringLiteral("Lumen_Drift"));
    const QImage catalogue(QStringLiteral(LAUNCHER_DOCS_DIR "/screenshot-catalogue.png"));
    QCOMPARE(window->grab().toImage().convertToFormat(catalogue.format()), catalogue);
}
#endif

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
