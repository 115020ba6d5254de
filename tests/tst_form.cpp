/*
 * Builds the launcher window in-process and compares it with expected values: widget tree, texts
 * and style sheets, rendered pixels, and what accessibility interfaces report. Slots that have a
 * matching _data slot run once per table row, and each run builds a new window, so nothing carries
 * over between rows. The helpers in the unnamed namespace turn layout cells, size policies and
 * pixels into values that compare and print well. The order of formObjects is shared state: both
 * the sibling positions and the field check depend on it.
 */
#include "launcherwindow.h"
#include "mainwindowform.h"

#include <QtTest>

#include <QAccessible>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// A widget's place in its parent's grid layout. The defaults mean "not in a grid": tree() looks at
// the alignment only when row is 0 or more, and cellOf() returns the defaults untouched when it
// finds no grid.
struct Cell
{
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    bool operator==(const Cell &o) const
    {
        return row == o.row && column == o.column && rowSpan == o.rowSpan
            && columnSpan == o.columnSpan;
    }
};

// The first entry is the window itself; the rest must stay in the same order as the field list in
// formFieldsPointAtTheirObjects(), which compares against mid(1). Membership also matters:
// formSiblingIndex() counts only siblings named here, so a new form object that is missing from
// this list does not shift the positions of those after it.
const QStringList formObjects = {
    "MainWindow",
    "centralwidget",
    "stackedWidget",
    "page_1",
    "gridLayout",
    "Lumen_Drift",
    "Tin_Harbor",
    "Pip_The_Pebble",
    "Cometas",
    "Zan_Racer",
    "Sing_Along_Home",
    "Title",
    "page_2",
    "gridLayout_2",
    "frame_2",
    "ActionButton",
    "Uninstall",
    "InfoButton",
    "Version",
    "frame",
    "GoBack",
};

// Size policies are compared as text so that a failing comparison prints readable values. Only the
// six attributes printed here take part; the policy's retain-size-when-hidden flag is not
// compared.
QString describe(const QSizePolicy &p)
{
    return QStringLiteral("%1/%2 stretch %3/%4 hfw %5 type %6")
        .arg(p.horizontalPolicy())
        .arg(p.verticalPolicy())
        .arg(p.horizontalStretch())
        .arg(p.verticalStretch())
        .arg(p.hasHeightForWidth())
        .arg(p.controlType());
}

// For the title, cell(1, 0, 1, 3) reads "row 1 column 0 span 1x3"; a widget outside a grid reads
// "row -1 column -1 span 0x0".
QString describe(const Cell &c)
{
    return QStringLiteral("row %1 column %2 span %3x%4")
        .arg(c.row)
        .arg(c.column)
        .arg(c.rowSpan)
        .arg(c.columnSpan);
}

// Position among the siblings that the form creates, i.e. creation order.
int formSiblingIndex(const QObject *object)
{
    // Children that Qt adds by itself, such as the stacked widget's internal layout, are skipped
    // because their names are not in formObjects. Layouts of the form do count: in page_1 the
    // gridLayout takes 0, so Lumen_Drift is 1. The object must have a parent, which is why tree()
    // does not call this for the window.
    int index = 0;
    for (const QObject *sibling : object->parent()->children()) {
        if (sibling == object)
            return index;
        if (formObjects.contains(sibling->objectName()))
            ++index;
    }
    return -1;
}

// A missing parent, a parent without a layout, a layout that is not a grid, and a widget the grid
// does not manage all end in the same default Cell. Buttons placed by fixed geometry in frame_2
// take this path.
Cell cellOf(QWidget *widget)
{
    Cell cell;
    auto *grid = qobject_cast<QGridLayout *>(
        widget->parentWidget() ? widget->parentWidget()->layout() : nullptr);
    // indexOf() gives -1 for a widget the grid does not hold, and getItemPosition() must not be
    // asked about that index.
    const int index = grid ? grid->indexOf(widget) : -1;
    if (index >= 0)
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    return cell;
}

// `local` is in the widget's own coordinates and mapTo() needs `window` to be an ancestor of the
// widget. The result indexes the image directly, so this relies on one image pixel per logical
// pixel.
QColor pixelAt(const QImage &image, QWidget *window, QWidget *widget, QPoint local)
{
    return image.pixelColor(widget->mapTo(window, local));
}

// Stands in for a translation of the window: every text of the context
// "MainWindow" comes back in brackets, but for the markup, kept as it is.
class BracketTranslator : public QTranslator
{
public:
    // A null string tells Qt that there is no translation, and it falls back to the source text.
    // So "Play" becomes "[Play]", while a text starting with '<' stays as it is; that includes the
    // back button's plain "<", not just markup.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "MainWindow") != 0 || sourceText[0] == '<')
            return QString();
        return '[' + QString::fromUtf8(sourceText) + ']';
    }
    // A translator with no loaded file counts as empty, and installTranslator() returns false for
    // an empty one, which would fail the check in accessibleTexts().
    bool isEmpty() const override { return false; }
};

// The accessible interfaces below `node`, depth first.
QList<QAccessibleInterface *> descendants(QAccessibleInterface *node)
{
    // The node itself is left out, and each child comes before its own descendants. The interfaces
    // belong to Qt's accessibility cache, so callers must not delete them.
    QList<QAccessibleInterface *> found;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        found << child << descendants(child);
    }
    return found;
}

} // namespace

// Needed for Cell to be a test table column and to be fetched back. The macro has to stand at
// global scope, after the full definition of the type.
Q_DECLARE_METATYPE(Cell)

class tst_Form : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: tree_data() fills the table, then tree() runs once for each
    // row. Renaming one without the other breaks the pairing.
    void tree_data();
    void tree();
    void formFieldsPointAtTheirObjects();
    void opensOnGamePage();
    void texts_data();
    void texts();
    void rendersItsLooks();
#ifdef LAUNCHER_SHEET_FACE
    void sheetFamilyResolvesToThePlatformFace();
#endif
    void windowWithAnotherNameLosesItsSheet();
    void accessibleTexts_data();
    void accessibleTexts();
    void accessibleTreeHasNoContainerNoise();
};

// The row tag is also the object name that tree() looks up. Values are streamed in column order
// and must have exactly the column's type, hence the explicit QByteArray and QString.
void tst_Form::tree_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("siblingIndex");
    QTest::addColumn<QRect>("geometry"); // null: not set by the form
    QTest::addColumn<QSize>("minimumSize");
    QTest::addColumn<QSize>("maximumSize");
    QTest::addColumn<QSizePolicy>("sizePolicy");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<int>("frameStyle"); // -1: not a frame of the form

    // These two are Qt's own defaults for a widget without size limits, so rows that use them
    // check that the form sets none.
    const QSize noMinimum(0, 0);
    const QSize noMaximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QSizePolicy preferred(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const QSizePolicy ignored(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Taken from a live label because QLabel gives itself a policy with its own control type, and
    // describe() includes that type. The policies above carry the default type, so a row using
    // them expects the form to have replaced the widget's built-in policy.
    const QSizePolicy labelDefault = QLabel().sizePolicy();
    const int panel = QFrame::StyledPanel | QFrame::Raised;
    // The spans default to one row and one column, unlike Cell(), whose zero spans go with "not in
    // a grid".
    const auto cell = [](int row, int column, int rowSpan = 1, int columnSpan = 1) {
        return Cell { row, column, rowSpan, columnSpan };
    };

    // clang-format off
    QTest::newRow("MainWindow")      << QByteArray("MainWindow")     << QString()               << -1 << QRect()                   << noMinimum << noMaximum   << expanding    << true  << Cell() << -1;
    QTest::newRow("centralwidget")   << QByteArray("QWidget")        << QString("MainWindow")   << 0  << QRect()                   << noMinimum << noMaximum   << expanding    << true  << Cell() << -1;
    // The central widget has no layout, so this geometry comes straight from the form and can be
    // checked exactly, including its y of -1.
    QTest::newRow("stackedWidget")   << QByteArray("QStackedWidget") << QString("centralwidget") << 0 << QRect(0, -1, 800, 600)    << noMinimum << noMaximum   << preferred    << true  << Cell() << -1;
    QTest::newRow("page_1")          << QByteArray("QWidget")        << QString("stackedWidget") << 0 << QRect()                   << noMinimum << noMaximum   << expanding    << true  << Cell() << -1;
    QTest::newRow("Lumen_Drift")     << QByteArray("QPushButton")    << QString("page_1")       << 1  << QRect()                   << noMinimum << noMaximum   << preferred    << true  << cell(2, 0) << -1;
    // Sibling positions follow creation order, not the order on screen: this button is created
    // second but sits last in the grid, at row 3, column 2.
    QTest::newRow("Tin_Harbor")      << QByteArray("QPushButton")    << QString("page_1")       << 2  << QRect()                   << noMinimum << noMaximum   << preferred    << false << cell(3, 2) << -1;
    QTest::newRow("Pip_The_Pebble")  << QByteArray("QPushButton")    << QString("page_1")       << 3  << QRect()                   << noMinimum << noMaximum   << preferred    << false << cell(3, 1) << -1;
    QTest::newRow("Cometas")         << QByteArray("QPushButton")    << QString("page_1")       << 4  << QRect()                   << noMinimum << noMaximum   << preferred    << false << cell(2, 2) << -1;
    QTest::newRow("Zan_Racer")       << QByteArray("QPushButton")    << QString("page_1")       << 5  << QRect()                   << noMinimum << noMaximum   << preferred    << false << cell(3, 0) << -1;
    QTest::newRow("Sing_Along_Home") << QByteArray("QPushButton")    << QString("page_1")       << 6  << QRect()                   << noMinimum << noMaximum   << preferred    << false << cell(2, 1) << -1;
    QTest::newRow("Title")           << QByteArray("QLabel")         << QString("page_1")       << 7  << QRect()                   << noMinimum << noMaximum   << preferred    << true  << cell(1, 0, 1, 3) << -1;
    QTest::newRow("page_2")          << QByteArray("QWidget")        << QString("stackedWidget") << 1 << QRect()                   << noMinimum << noMaximum   << preferred    << true  << Cell() << -1;
    // frame_2 is created before frame although it lies below it in the grid, so the sibling index
    // and the grid row run in opposite directions.
    QTest::newRow("frame_2")         << QByteArray("QFrame")         << QString("page_2")       << 1  << QRect()                   << noMinimum << noMaximum   << expanding    << true  << cell(1, 0) << panel;
    // The rectangle includes the 110px margin that the button's sheet sets on each side, so the
    // visible part is 506 by 55: 726 - 220 and 275 - 220.
    QTest::newRow("ActionButton")    << QByteArray("QPushButton")    << QString("frame_2")      << 0  << QRect(30, 60, 726, 275)   << noMinimum << noMaximum   << expanding    << true  << Cell() << -1;
    // Minimum and maximum are equal, which pins the size to 50 by 50 whatever the policy says.
    QTest::newRow("Uninstall")       << QByteArray("QPushButton")    << QString("frame_2")      << 1  << QRect(30, 20, 50, 50)     << QSize(50, 50) << QSize(50, 50) << ignored << true << Cell() << -1;
    QTest::newRow("InfoButton")      << QByteArray("QPushButton")    << QString("frame_2")      << 2  << QRect(710, 10, 30, 30)    << QSize(30, 30) << QSize(30, 30) << ignored << true << Cell() << -1;
    QTest::newRow("Version")         << QByteArray("QLabel")         << QString("frame_2")      << 3  << QRect(20, 350, 121, 21)   << noMinimum << noMaximum   << labelDefault << true  << Cell() << -1;
    QTest::newRow("frame")           << QByteArray("QFrame")         << QString("page_2")       << 2  << QRect()                   << QSize(800, 250) << noMaximum << fixed     << true  << cell(0, 0) << panel;
    QTest::newRow("GoBack")          << QByteArray("QPushButton")    << QString("frame")        << 0  << QRect(0, 0, 50, 50)       << QSize(50, 50) << QSize(50, 50) << ignored << true << Cell() << -1;
    // clang-format on
}

void tst_Form::tree()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, parentName);
    QFETCH(int, siblingIndex);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimumSize);
    QFETCH(QSize, maximumSize);
    QFETCH(QSizePolicy, sizePolicy);
    QFETCH(bool, enabled);
    QFETCH(Cell, cell);
    QFETCH(int, frameStyle);

    const auto window = makeLauncherWindow();
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChild() searches only below the window, so the window's own row has to be matched by
    // name first.
    QWidget *widget
        = name == window->objectName() ? window.get() : window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));

    // The exact class is compared, so a subclass with its own meta-object would fail here even
    // though the lookup as a QWidget succeeds.
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->parent() ? widget->parent()->objectName() : QString(), parentName);
    // The window's row has -1 here, which also keeps formSiblingIndex() from following a null
    // parent.
    if (siblingIndex >= 0)
        QCOMPARE(formSiblingIndex(widget), siblingIndex);
    // A null rectangle marks a widget whose geometry the form does not set, so there is no fixed
    // value to compare.
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->minimumSize(), minimumSize);
    QCOMPARE(widget->maximumSize(), maximumSize);
    QCOMPARE(describe(widget->sizePolicy()), describe(sizePolicy));
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(describe(cellOf(widget)), describe(cell));
    if (frameStyle >= 0)
        QCOMPARE(qobject_cast<QFrame *>(widget)->frameStyle(), frameStyle);
    // An empty alignment means the widget fills its whole cell. The layout pointer is valid here
    // because the preceding comparison has shown that the widget really has a grid cell.
    if (cell.row >= 0) {
        QLayout *grid = widget->parentWidget()->layout();
        QCOMPARE(grid->itemAt(grid->indexOf(widget))->alignment(), Qt::Alignment());
    }
}

void tst_Form::formFieldsPointAtTheirObjects()
{
    // Uses a plain QMainWindow and calls setupUi() directly, because the test needs access to the
    // form's fields, which it cannot read from the window that makeLauncherWindow() returns.
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);

    const QList<QObject *> fields = {
        form.centralwidget,
        form.stackedWidget,
        form.page_1,
        form.gridLayout,
        form.Lumen_Drift,
        form.Tin_Harbor,
        form.Pip_The_Pebble,
        form.Cometas,
        form.Zan_Racer,
        form.Sing_Along_Home,
        form.Title,
        form.page_2,
        form.gridLayout_2,
        form.frame_2,
        form.ActionButton,
        form.Uninstall,
        form.InfoButton,
        form.Version,
        form.frame,
        form.GoBack,
    };
    QStringList names;
    for (QObject *field : fields)
        names << field->objectName();
    // Comparing the names in order catches a field that points at another form object, for example
    // two buttons swapped. mid(1) drops the window, which has no field.
    QCOMPARE(names, formObjects.mid(1));

    // The layouts are the pages' own, and the pages sit at their indexes.
    QCOMPARE(form.page_1->layout(), form.gridLayout);
    QCOMPARE(form.page_2->layout(), form.gridLayout_2);
    // Rows 0 to 3 count although no widget is placed in row 0; the title starts at row 1 and the
    // last buttons are in row 3.
    QCOMPARE(form.gridLayout->rowCount(), 4);
    QCOMPARE(form.gridLayout_2->columnCount(), 1);
    QCOMPARE(form.stackedWidget->count(), 2);
    QCOMPARE(form.stackedWidget->widget(0), form.page_1);
    QCOMPARE(form.stackedWidget->widget(1), form.page_2);
    QCOMPARE(window.centralWidget(), form.centralwidget);
    // A layout on any of these three would move and resize children whose geometry tree_data()
    // expects to be fixed.
    QVERIFY(!form.centralwidget->layout());
    QVERIFY(!form.frame->layout());
    QVERIFY(!form.frame_2->layout());
}

void tst_Form::opensOnGamePage()
{
    const auto window = makeLauncherWindow();
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->size(), QSize(800, 600));
    auto *pages = window->findChild<QStackedWidget *>("stackedWidget");
    // The page is read as the window is delivered, with no switch before it. rendersItsLooks()
    // depends on this, since its first picture is taken without selecting a page.
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_2"));
}

void tst_Form::texts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");

    // Rows name the property as text, so one table can cover titles, button texts, tool tips and
    // style sheets through QObject::property().
    const auto row
        = [](const char *tag, const char *object, const char *property, const char *text) {
              QTest::newRow(tag) << QString::fromLatin1(object) << QByteArray(property)
                                 << QString::fromUtf8(text);
          };
    row("window title", "MainWindow", "windowTitle", "MainWindow");
    row("first game", "Lumen_Drift", "text", "Lumen Drift");
    row("second game", "Tin_Harbor", "text", "Tin Harbor");
    row("third game", "Pip_The_Pebble", "text", "Pip the Pebble");
    row("fourth game", "Cometas", "text", "Cometas");
    row("fifth game", "Zan_Racer", "text", "Zan Racer");
    row("sixth game", "Sing_Along_Home", "text", "Sing Along Home");
    row("title", "Title", "text",
        "<html><head/><body><p align=\"center\">Orlenna Games</p></body></html>");
    row("play", "ActionButton", "text", "Play");
    row("uninstall", "Uninstall", "text", "X");
    row("info", "InfoButton", "text", "i");
    row("version label", "Version", "text",
        "<html><head/><body><p align=\"center\"><span style=\" font-style:italic;\">Launcher "
        "version: 0.0.0</span></p></body></html>");
    row("back tool tip", "GoBack", "toolTip", "<html><head/><body><p>Go Back</p></body></html>");
    row("back", "GoBack", "text", "<");

    // Sheets are compared character by character, including tabs and line breaks. The order of
    // rules matters too: a pressed button under the pointer matches both of the last two rules,
    // and the later one gives it #171717.
    row("window sheet", "MainWindow", "styleSheet",
        "#MainWindow{\n\tbackground-color: #ffffff;\n}\n#Title{\n\tcolor: rgb(251, 111, "
        "76);\n\tfont: "
        "48pt \"MS Shell Dlg 2\";\n}\n\nQPushButton{\n\tbackground-color: "
        "#272727;\n\tcolor:white;\n\t"
        "font: 22pt \"MS Shell Dlg 2\";\n\tborder-radius: 15%;\n}\nQPushButton:disabled{\n\t"
        "background-color: #171717;\n\tcolor:gray;\n\tfont: 22pt \"MS Shell Dlg 2\";\n}\n"
        "QPushButton:pressed, QPushButton:hover{\n\tbackground-color: #373737;\n\tborder: 1px "
        "solid "
        "#DCDCDC;\n}\nQPushButton:pressed{\n\tbackground-color: #171717;\n}\n\n");
    row("central widget sheet", "centralwidget", "styleSheet", "");
    row("panel sheet", "frame_2", "styleSheet",
        "#frame_2\n{\n\tbackground-color:#f0f0f0;\n\tborder-radius:25%;\n\tborder: 1px solid "
        "#b0b0b0 \n}");
    row("play sheet", "ActionButton", "styleSheet",
        "#ActionButton\n{\n\tmargin: 110px;\n\tbackground-color: rgb(251, 111, 76);\n}\n\n"
        "#ActionButton:hover\n{\n\tmargin: 110px;\n\tbackground-color: rgb(251, 121, 96);\n}\n\n"
        "#ActionButton:pressed\n{\n\tmargin: 110px;\n\tbackground-color: rgb(251, 82, 66);\n}");
    row("uninstall sheet", "Uninstall", "styleSheet", "#Uninstall{\n\tborder-radius:20%;\n}");
    row("info sheet", "InfoButton", "styleSheet",
        "#InfoButton{\n\tborder-radius:10%;\n\tbackground-color: #a0a0cc;\n}");
    row("back sheet", "GoBack", "styleSheet", "#GoBack{\n\tborder-radius:20%;\n}");
    // Guards against a sheet of their own on widgets that should take their looks from the sheets
    // of their ancestors.
    for (const char *plain : { "Title", "Version", "frame", "Lumen_Drift", "Tin_Harbor",
             "stackedWidget", "page_1", "page_2" })
        row(qPrintable(QStringLiteral("no sheet on %1").arg(plain)), plain, "styleSheet", "");
}

void tst_Form::texts()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);

    const auto window = makeLauncherWindow();
    QObject *object = objectName == window->objectName() ? window.get()
                                                         : window->findChild<QObject *>(objectName);
    QVERIFY(object);
    QCOMPARE(object->property(property.constData()).toString(), expected);
}

void tst_Form::rendersItsLooks()
{
    const auto window = makeLauncherWindow();
    auto *pages = window->findChild<QStackedWidget *>("stackedWidget");
    const auto button = [&](const char *name) { return window->findChild<QPushButton *>(name); };

    // grab() renders the window without showing it on screen, and the game page is the current one
    // at this point.
    const QImage game = window->grab().toImage();
    QWidget *play = button("ActionButton");
    // The button is 275 high, so this is 137, inside the visible band between the top margin at
    // 110 and the bottom margin at 165.
    const int middle = play->height() / 2;
    // The samples lie 5 pixels to either side of the margin's edge at 110: x 115 must be coral, x
    // 105 must show the panel behind. On the right the edge is at 726 - 110 = 616, and the sample
    // at 621 is in the margin again.
    QCOMPARE(pixelAt(game, window.get(), play, { 115, middle }), QColor(251, 111, 76));
    QCOMPARE(pixelAt(game, window.get(), play, { 105, middle }), QColor(0xf0, 0xf0, 0xf0));
    QCOMPARE(pixelAt(game, window.get(), play, { 5, middle }), QColor(0xf0, 0xf0, 0xf0));
    QCOMPARE(pixelAt(game, window.get(), play, { play->width() - 105, middle }),
        QColor(0xf0, 0xf0, 0xf0));
    QWidget *info = button("InfoButton");
    // Near the left edge at half height, away from both the rounded corners and the centred
    // letter.
    QCOMPARE(
        pixelAt(game, window.get(), info, { 4, info->height() / 2 }), QColor(0xa0, 0xa0, 0xcc));

    // The catalogue must be current before the second grab, as a stacked widget paints only its
    // current page.
    pages->setCurrentIndex(0);
    const QImage catalogue = window->grab().toImage();
    QCOMPARE(catalogue.pixelColor(4, 4), QColor(Qt::white));
    QWidget *title = window->findChild<QLabel *>("Title");
    // Smoothed text blends with the background along its edges, so no fixed position can be relied
    // on. The scan stops at the first pixel that has the exact colour.
    bool coralText = false;
    for (int y = 0; y < title->height() && !coralText; ++y)
        for (int x = 0; x < title->width() && !coralText; ++x)
            coralText = pixelAt(catalogue, window.get(), title, { x, y }) == QColor(251, 111, 76);
    QVERIFY2(coralText, "no pixel of the title is coral");

    for (const char *name : { "Lumen_Drift", "Tin_Harbor", "Pip_The_Pebble", "Cometas", "Zan_Racer",
             "Sing_Along_Home" }) {
        QWidget *gameButton = button(name);
        // The expected colour follows the button's actual state; which buttons are enabled is
        // checked in tree().
        const QColor expected
            = gameButton->isEnabled() ? QColor(0x27, 0x27, 0x27) : QColor(0x17, 0x17, 0x17);
        // Above the centred text, clear of the rounded corners.
        const QColor top
            = pixelAt(catalogue, window.get(), gameButton, { gameButton->width() / 2, 12 });
        // The button's name is added to both sides so that a failure inside the loop says which
        // button it was.
        QCOMPARE(top.name() + ' ' + name, expected.name() + ' ' + name);
    }
}

#ifdef LAUNCHER_SHEET_FACE
// The face that the platform draws the sheets' "MS Shell Dlg 2" with; another
// one means the looks above were not rendered as a player sees them.
void tst_Form::sheetFamilyResolvesToThePlatformFace()
{
    const auto window = makeLauncherWindow();
    // Fonts from a style sheet are applied when a widget is polished, and this window is neither
    // shown nor grabbed. The call covers the child widgets as well.
    window->ensurePolished();
    for (const char *name : { "Title", "ActionButton", "Lumen_Drift", "Tin_Harbor" }) {
        auto *widget = window->findChild<QWidget *>(name);
        QCOMPARE(widget->font().family() + ' ' + name, QStringLiteral("MS Shell Dlg 2 ") + name);
        // font() gives the family that was asked for, QFontInfo the one the platform really uses.
        // LAUNCHER_SHEET_FACE must be a string literal, because it is joined to the " " at compile
        // time.
        QCOMPARE(QFontInfo(widget->font()).family() + ' ' + name,
            QStringLiteral(LAUNCHER_SHEET_FACE " ") + name);
    }
}
#endif

void tst_Form::windowWithAnotherNameLosesItsSheet()
{
    QMainWindow window;
    // The name is set before setupUi(), which must leave it alone. The sheet selects the window as
    // #MainWindow, so under another name the white background rule no longer matches.
    window.setObjectName("Launcher");
    MainWindowForm form;
    form.setupUi(&window);
    // Switches to the catalogue, where rendersItsLooks() finds white at the same point (4, 4), so
    // the two results can be compared.
    form.stackedWidget->setCurrentIndex(0);

    QCOMPARE(window.objectName(), QStringLiteral("Launcher"));
    QVERIFY(window.grab().toImage().pixelColor(4, 4) != QColor(Qt::white));
}

void tst_Form::accessibleTexts_data()
{
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("role"); // QAccessible::Role; AT-SPI's name in the comments
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    for (const bool translated : { false, true }) {
        // Mirrors what BracketTranslator does to a plain text: "Cometas" becomes "[Cometas]". An
        // empty text stays empty, since there is nothing to translate.
        const auto inTranslation = [translated](const char *text) {
            const QString source = QString::fromUtf8(text);
            return translated && !source.isEmpty() ? '[' + source + ']' : source;
        };
        // `name` from a label's markup is the markup's text, untranslated.
        const auto row = [&](const char *object, QAccessible::Role role, const char *name,
                             const char *description, bool nameFromMarkup = false) {
            // The suffix keeps the tags of the two passes apart, as in "GoBack" and "GoBack
            // translated".
            QTest::newRow(
                qPrintable(QStringLiteral("%1%2").arg(object, translated ? " translated" : "")))
                << translated << QString::fromLatin1(object) << int(role)
                << (nameFromMarkup ? QString::fromUtf8(name) : inTranslation(name))
                << inTranslation(description);
        };
        row("MainWindow", QAccessible::Window, "MainWindow", ""); // frame
        row("page_1", QAccessible::Pane, "Game catalogue", ""); // panel
        // The name is the label's text with the markup removed. BracketTranslator leaves markup
        // alone, so the same name is expected in both passes.
        row("Title", QAccessible::StaticText, "Orlenna Games", "", true); // label
        row("Lumen_Drift", QAccessible::Button, "Lumen Drift", "Opens the game's page");
        row("Tin_Harbor", QAccessible::Button, "Tin Harbor", "Not available yet");
        row("Pip_The_Pebble", QAccessible::Button, "Pip the Pebble", "Not available yet");
        row("Cometas", QAccessible::Button, "Cometas", "Not available yet");
        row("Zan_Racer", QAccessible::Button, "Zan Racer", "Not available yet");
        row("Sing_Along_Home", QAccessible::Button, "Sing Along Home", "Not available yet");
        row("page_2", QAccessible::Pane, "Lumen Drift", "");
        // The description is a plain text of its own, expected as "[Go Back]" in translation,
        // while the tool tip keeps its markup; accessibleTexts() checks both.
        row("GoBack", QAccessible::Button, "Back to the catalogue", "Go Back");
        row("Uninstall", QAccessible::Button, "Uninstall Lumen Drift", "");
        row("InfoButton", QAccessible::Button, "About Lumen Drift", "");
        row("ActionButton", QAccessible::Button, "Play Lumen Drift", "");
        row("Version", QAccessible::StaticText, "Launcher version: 0.0.0", "", true);
        // Containers that only hold others: unnamed fillers.
        for (const char *container : { "centralwidget", "stackedWidget", "frame", "frame_2" })
            row(container, QAccessible::Client, "", "");
    }
}

// What assistive technology reads of each widget, through Qt's translator
// like the visible texts.
void tst_Form::accessibleTexts()
{
    QFETCH(bool, translated);
    QFETCH(QString, objectName);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    BracketTranslator translator;
    if (translated)
        QVERIFY(QCoreApplication::installTranslator(&translator));
    // The window has to be built while the translator is installed, because its texts are looked
    // up during construction. The translator is removed before the checks, which leave the
    // function at the first failure.
    const auto window = makeLauncherWindow();
    QCoreApplication::removeTranslator(&translator);
    QWidget *widget = objectName == window->objectName() ? window.get()
                                                         : window->findChild<QWidget *>(objectName);
    QVERIFY(widget);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Role(role));
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Description), description);
    // The tool tip stays the markup it is.
    if (objectName == "GoBack")
        QCOMPARE(
            widget->toolTip(), QStringLiteral("<html><head/><body><p>Go Back</p></body></html>"));
}

// Below the window nothing is a frame (AT-SPI's role for a window, which
// Qt's QFrame would be) or a layered pane (Qt's QStackedWidget): a screen
// reader would announce them as containers of their own. The tree still
// holds every button, each under its own parent.
void tst_Form::accessibleTreeHasNoContainerNoise()
{
    const auto window = makeLauncherWindow();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
    QStringList noise, buttons, orphans;
    // The window itself is not among its descendants, so its own Window role does not count as
    // noise.
    for (QAccessibleInterface *node : descendants(root)) {
        const QString name = node->object() ? node->object()->objectName() : QString();
        const QAccessible::Role role = node->role();
        if (role == QAccessible::Window || role == QAccessible::Border
            || role == QAccessible::LayeredPane)
            noise << name;
        if (role == QAccessible::Button)
            buttons << name;
        // Checks that the tree agrees in both directions: each child listed by a node must name
        // that same node's object as its parent. Otherwise a reader walking up would arrive
        // somewhere other than where it came down.
        for (int i = 0; i < node->childCount(); ++i)
            if (!node->child(i)->parent() || !node->child(i)->parent()->object()
                || node->child(i)->parent()->object() != node->object())
                orphans << node->child(i)->object()->objectName();
    }
    QCOMPARE(noise, QStringList());
    QCOMPARE(orphans, QStringList());
    // Both lists are sorted because only the set of buttons matters here, not their order. A
    // missing button and one listed twice both fail, and the buttons of the page that is not
    // current are expected as well.
    buttons.sort();
    QStringList allButtons = { "Lumen_Drift", "Tin_Harbor", "Pip_The_Pebble", "Cometas",
        "Zan_Racer", "Sing_Along_Home", "ActionButton", "Uninstall", "InfoButton", "GoBack" };
    allButtons.sort();
    QCOMPARE(buttons, allButtons);
}

// Creates the application object that widgets need, then runs the slots. The moc output is
// included afterwards because the class with Q_OBJECT is defined in a source file rather than a
// header.
QTEST_MAIN(tst_Form)
#include "tst_form.moc"
