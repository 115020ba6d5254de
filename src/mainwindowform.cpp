/*
 * Builds the launcher window's two-page widget tree and dresses it with style sheets. setupUi
 * creates the widgets from the central widget down to the stack and its pages, then fills in the
 * texts, picks the game page and lastly hands the buttons to KeyboardAccess. Those final steps
 * dereference the widgets unchecked, so the tree must be complete by then. Object names tie the
 * parts together: the sheets' # selectors match them, so a renamed object loses its styling. The
 * window's sheet reaches its descendants, and a widget's own sheet wins over it where both set a
 * property.
 */
#include "mainwindowform.h"

#include "accessiblerole.h"
#include "keyboardaccess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSizePolicy>

namespace {

// The order of the last two rules matters. A button held down by the mouse matches both with equal
// specificity, so the later one gives the fill, #171717, while the border of the shared rule
// stays.
const char windowSheet[] = "#MainWindow{\n"
                           "\tbackground-color: #ffffff;\n"
                           "}\n"
                           "#Title{\n"
                           "\tcolor: rgb(251, 111, 76);\n"
                           "\tfont: 48pt \"MS Shell Dlg 2\";\n"
                           "}\n"
                           "\n"
                           "QPushButton{\n"
                           "\tbackground-color: #272727;\n"
                           "\tcolor:white;\n"
                           "\tfont: 22pt \"MS Shell Dlg 2\";\n"
                           "\tborder-radius: 15%;\n"
                           "}\n"
                           "QPushButton:disabled{\n"
                           "\tbackground-color: #171717;\n"
                           "\tcolor:gray;\n"
                           "\tfont: 22pt \"MS Shell Dlg 2\";\n"
                           "}\n"
                           "QPushButton:pressed, QPushButton:hover{\n"
                           "\tbackground-color: #373737;\n"
                           "\tborder: 1px solid #DCDCDC;\n"
                           "}\n"
                           "QPushButton:pressed{\n"
                           "\tbackground-color: #171717;\n"
                           "}\n"
                           "\n";

// The selector keeps these declarations to the frame itself; written bare, they would also reach
// the buttons and the label inside it.
const char panelSheet[] = "#frame_2\n"
                          "{\n"
                          "\tbackground-color:#f0f0f0;\n"
                          "\tborder-radius:25%;\n"
                          "\tborder: 1px solid #b0b0b0 \n"
                          "}";

// The margin takes 110 pixels off each side of the button's rectangle: the 726 by 275 set in
// setupUi leaves 506 by 55 painted. The two have to be changed together, since a height of 220 or
// less would leave nothing to paint. No radius is set here, so the window sheet's 15 applies.
const char playSheet[] = "#ActionButton\n"
                         "{\n"
                         "\tmargin: 110px;\n"
                         "\tbackground-color: rgb(251, 111, 76);\n"
                         "}\n"
                         "\n"
                         "#ActionButton:hover\n"
                         "{\n"
                         "\tmargin: 110px;\n"
                         "\tbackground-color: rgb(251, 121, 96);\n"
                         "}\n"
                         "\n"
                         "#ActionButton:pressed\n"
                         "{\n"
                         "\tmargin: 110px;\n"
                         "\tbackground-color: rgb(251, 82, 66);\n"
                         "}";

// Only the corners differ from the window's QPushButton rules; the fill, the font and the hover
// and pressed looks still come from there.
const char uninstallSheet[] = "#Uninstall{\n"
                              "\tborder-radius:20%;\n"
                              "}";

// This fill has no state attached and sits in the button's own sheet, so it also beats the
// window's hover and pressed fills: the button stays #a0a0cc throughout and shows those states by
// its border alone.
const char infoSheet[] = "#InfoButton{\n"
                         "\tborder-radius:10%;\n"
                         "\tbackground-color: #a0a0cc;\n"
                         "}";

const char backSheet[] = "#GoBack{\n"
                         "\tborder-radius:20%;\n"
                         "}";

// The buttons' corner radii in pixels, as the sheets above set them: Qt's
// sheets read "15%" as 15 pixels. The keyboard's focus ring follows them.
const int buttonRadius = 15;
const int uninstallRadius = 20;
const int infoRadius = 10;
const int backRadius = 20;

// Every widget keeps its own height-for-width flag under a shared policy.
void applySizePolicy(QWidget *widget, QSizePolicy &policy)
{
    // The flag is read before setSizePolicy replaces the widget's policy. It stays behind in the
    // caller's object, but the next call overwrites it, so it does not carry over from one widget
    // to another.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

// Creates a catalogue button in one grid cell. The page is its parent and so deletes it; the
// returned pointer is only for the form to keep.
QPushButton *addGameButton(QWidget *page, QGridLayout *grid, const char *name, bool enabled,
    QSizePolicy &policy, int row, int column)
{
    auto *button = new QPushButton(page);
    button->setObjectName(name);
    if (!enabled)
        button->setEnabled(false);
    applySizePolicy(button, policy);
    grid->addWidget(button, row, column, 1, 1);
    return button;
}

// With minimum and maximum equal, later geometry changes are clamped to this size, whatever the
// size policy says.
void setFixedSquare(QWidget *widget, int side)
{
    widget->setMinimumSize(QSize(side, side));
    widget->setMaximumSize(QSize(side, side));
}

// Looks a text up as every text of the form is looked up.
QString translated(const char *sourceText)
{
    // The context is fixed, so a translation is found only if it is filed under MainWindow. The -1
    // means that no plural count applies, and a text without a translation comes back as it was
    // passed.
    return QCoreApplication::translate("MainWindow", sourceText, nullptr, -1);
}

// What a screen reader says of the controls whose texts do not: the pages,
// the one-letter buttons, and what the game buttons do. The plain-text
// description of the back button replaces its tool tip's markup, which
// assistive technology would read out tags and all.
void setAccessibleTexts(const MainWindowForm &form)
{
    form.page_1->setAccessibleName(translated("Game catalogue"));
    form.Lumen_Drift->setAccessibleDescription(translated("Opens the game's page"));
    // These are the five buttons that setupUi creates disabled. Enabling one there makes its
    // description here untrue, so the two lists have to change together.
    for (QPushButton *comingLater : { form.Tin_Harbor, form.Pip_The_Pebble, form.Cometas,
             form.Zan_Racer, form.Sing_Along_Home })
        comingLater->setAccessibleDescription(translated("Not available yet"));
    form.page_2->setAccessibleName(translated("Lumen Drift"));
    form.ActionButton->setAccessibleName(translated("Play Lumen Drift"));
    form.Uninstall->setAccessibleName(translated("Uninstall Lumen Drift"));
    form.InfoButton->setAccessibleName(translated("About Lumen Drift"));
    form.GoBack->setAccessibleName(translated("Back to the catalogue"));
    form.GoBack->setAccessibleDescription(translated("Go Back"));
}

// Has to run after the pages are in the stack and the game page is current. That first page switch
// is then already past, which is why the focus is given explicitly at the end.
void setUpKeyboard(const MainWindowForm &form, QMainWindow *window)
{
    // The game page's focus follows its layout: back, uninstall, info, Play.
    QWidget::setTabOrder(form.GoBack, form.Uninstall);
    // Each call moves its second widget to just behind its first, so the pairs must run from front
    // to back. From the creation order Play, uninstall, info, back, the first call gives Play,
    // info, back, uninstall; the second gives Play, back, uninstall, info; the third moves Play to
    // the end.
    QWidget::setTabOrder(form.Uninstall, form.InfoButton);
    QWidget::setTabOrder(form.InfoButton, form.ActionButton);

    auto *keyboard = new KeyboardAccess(window);
    // ActionButton is listed with the game buttons because its own sheet leaves the radius at the
    // window sheet's 15.
    for (QPushButton *game : { form.Lumen_Drift, form.Tin_Harbor, form.Pip_The_Pebble, form.Cometas,
             form.Zan_Racer, form.Sing_Along_Home, form.ActionButton })
        keyboard->addButton(game, buttonRadius);
    keyboard->addButton(form.Uninstall, uninstallRadius);
    keyboard->addButton(form.InfoButton, infoRadius);
    keyboard->addButton(form.GoBack, backRadius);
    // The list is indexed by stack position: entry 0 is for page_1, entry 1 for page_2. A page
    // inserted in the stack needs its entry at the same place.
    keyboard->focusFirstControlOnPageChange(
        form.stackedWidget, { form.Lumen_Drift, form.ActionButton });
    // The game page is shown first, with Play focused once the window is.
    form.ActionButton->setFocus(Qt::OtherFocusReason);
}

} // namespace

// The form's pointers are uninitialised until this has run, so it comes before any other use of
// the form.
void MainWindowForm::setupUi(QMainWindow *MainWindow)
{
    // The window sheet's #MainWindow rule needs this name; a window that arrives with another one
    // keeps it and gets no white background from the sheet.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName("MainWindow");
    MainWindow->resize(800, 600);
    QSizePolicy sizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    sizePolicy.setHorizontalStretch(0);
    sizePolicy.setVerticalStretch(0);
    applySizePolicy(MainWindow, sizePolicy);
    MainWindow->setStyleSheet(QString::fromUtf8(windowSheet));

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName("centralwidget");
    centralwidget->setEnabled(true);
    applySizePolicy(centralwidget, sizePolicy);
    centralwidget->setStyleSheet(QString());

    stackedWidget = new QStackedWidget(centralwidget);
    stackedWidget->setObjectName("stackedWidget");
    // Containers that only hold others are not announced: no "layered pane"
    // or "frame" (a window, to AT-SPI) inside the window, only the pages.
    setAccessibleRole(stackedWidget, QAccessible::Client);
    // No layout manages centralwidget, so the stack keeps this rectangle when the window is
    // resized.
    stackedWidget->setGeometry(QRect(0, -1, 800, 600));
    QSizePolicy sizePolicy1(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sizePolicy1.setHorizontalStretch(0);
    sizePolicy1.setVerticalStretch(0);
    applySizePolicy(stackedWidget, sizePolicy1);

    // Created without a parent; the stack takes ownership when addWidget is called below.
    page_1 = new QWidget();
    page_1->setObjectName("page_1");
    setAccessibleRole(page_1, QAccessible::Pane);
    applySizePolicy(page_1, sizePolicy);
    gridLayout = new QGridLayout(page_1);
    gridLayout->setObjectName("gridLayout");
    // The last two arguments are row and column, and the calls do not follow the screen. Row 2
    // reads Lumen_Drift, Sing_Along_Home, Cometas; row 3 reads Zan_Racer, Pip_The_Pebble,
    // Tin_Harbor. The order of creation is also the Tab order here, as setUpKeyboard rearranges
    // only the game page.
    Lumen_Drift = addGameButton(page_1, gridLayout, "Lumen_Drift", true, sizePolicy1, 2, 0);
    Tin_Harbor = addGameButton(page_1, gridLayout, "Tin_Harbor", false, sizePolicy1, 3, 2);
    Pip_The_Pebble = addGameButton(page_1, gridLayout, "Pip_The_Pebble", false, sizePolicy1, 3, 1);
    Cometas = addGameButton(page_1, gridLayout, "Cometas", false, sizePolicy1, 2, 2);
    Zan_Racer = addGameButton(page_1, gridLayout, "Zan_Racer", false, sizePolicy1, 3, 0);
    Sing_Along_Home
        = addGameButton(page_1, gridLayout, "Sing_Along_Home", false, sizePolicy1, 2, 1);
    Title = new QLabel(page_1);
    Title->setObjectName("Title");
    applySizePolicy(Title, sizePolicy1);
    gridLayout->addWidget(Title, 1, 0, 1, 3);
    // Pages are numbered in the order they are added. MainWindow's slots and the list of first
    // controls rely on this one being 0 and page_2 being 1.
    stackedWidget->addWidget(page_1);

    page_2 = new QWidget();
    page_2->setObjectName("page_2");
    setAccessibleRole(page_2, QAccessible::Pane);
    gridLayout_2 = new QGridLayout(page_2);
    gridLayout_2->setObjectName("gridLayout_2");

    frame_2 = new QFrame(page_2);
    frame_2->setObjectName("frame_2");
    setAccessibleRole(frame_2, QAccessible::Client);
    applySizePolicy(frame_2, sizePolicy);
    frame_2->setStyleSheet(QString::fromUtf8(panelSheet));
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);

    ActionButton = new QPushButton(frame_2);
    ActionButton->setObjectName("ActionButton");
    // frame_2 has no layout, so its children sit at fixed positions relative to its top left
    // corner.
    ActionButton->setGeometry(QRect(30, 60, 726, 275));
    applySizePolicy(ActionButton, sizePolicy);
    ActionButton->setStyleSheet(QString::fromUtf8(playSheet));

    // Has to be created after ActionButton, because later siblings lie on top. The two rectangles
    // share the rows from y 60 to 69, and there this button must get the mouse.
    Uninstall = new QPushButton(frame_2);
    Uninstall->setObjectName("Uninstall");
    Uninstall->setGeometry(QRect(30, 20, 50, 50));
    QSizePolicy sizePolicy2(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sizePolicy2.setHorizontalStretch(0);
    sizePolicy2.setVerticalStretch(0);
    applySizePolicy(Uninstall, sizePolicy2);
    setFixedSquare(Uninstall, 50);
    Uninstall->setStyleSheet(QString::fromUtf8(uninstallSheet));

    InfoButton = new QPushButton(frame_2);
    InfoButton->setObjectName("InfoButton");
    InfoButton->setGeometry(QRect(710, 10, 30, 30));
    applySizePolicy(InfoButton, sizePolicy2);
    setFixedSquare(InfoButton, 30);
    InfoButton->setStyleSheet(QString::fromUtf8(infoSheet));

    Version = new QLabel(frame_2);
    Version->setObjectName("Version");
    Version->setGeometry(QRect(20, 350, 121, 21));
    // Row 1 puts the panel below frame, which is added later but takes row 0.
    gridLayout_2->addWidget(frame_2, 1, 0, 1, 1);

    frame = new QFrame(page_2);
    frame->setObjectName("frame");
    setAccessibleRole(frame, QAccessible::Client);
    QSizePolicy sizePolicy3(QSizePolicy::Fixed, QSizePolicy::Preferred);
    sizePolicy3.setHorizontalStretch(0);
    sizePolicy3.setVerticalStretch(0);
    applySizePolicy(frame, sizePolicy3);
    frame->setMinimumSize(QSize(800, 250));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);

    GoBack = new QPushButton(frame);
    GoBack->setObjectName("GoBack");
    GoBack->setGeometry(QRect(0, 0, 50, 50));
    applySizePolicy(GoBack, sizePolicy2);
    setFixedSquare(GoBack, 50);
    GoBack->setStyleSheet(QString::fromUtf8(backSheet));
    gridLayout_2->addWidget(frame, 0, 0, 1, 1);
    stackedWidget->addWidget(page_2);

    MainWindow->setCentralWidget(centralwidget);
    retranslateUi(MainWindow);
    stackedWidget->setCurrentIndex(1);
    // Pairs slots named on_object_signal with children by object name, so the tree and its names
    // must be in place. MainWindow's slots are not named that way; its constructor connects them
    // by hand.
    QMetaObject::connectSlotsByName(MainWindow);
    setUpKeyboard(*this, MainWindow);
}

// Sets texts and creates nothing, so it can run again after a change of translator. Doing so
// replaces whatever text these widgets have been given since.
void MainWindowForm::retranslateUi(QMainWindow *MainWindow)
{
    const auto tr = translated;
    MainWindow->setWindowTitle(tr("MainWindow"));
    Lumen_Drift->setText(tr("Lumen Drift"));
    Tin_Harbor->setText(tr("Tin Harbor"));
    Pip_The_Pebble->setText(tr("Pip the Pebble"));
    Cometas->setText(tr("Cometas"));
    Zan_Racer->setText(tr("Zan Racer"));
    Sing_Along_Home->setText(tr("Sing Along Home"));
    // QLabel recognises the markup by itself, and the paragraph's align attribute centres the
    // title over the three columns. A translation has to keep the tags.
    Title->setText(tr("<html><head/><body><p align=\"center\">Orlenna Games</p></body></html>"));
    ActionButton->setText(tr("Play"));
    Uninstall->setText(tr("X"));
    InfoButton->setText(tr("i"));
    Version->setText(tr("<html><head/><body><p align=\"center\"><span style=\" "
                        "font-style:italic;\">Launcher version: 0.0.0</span></p></body></html>"));
    GoBack->setToolTip(tr("<html><head/><body><p>Go Back</p></body></html>"));
    GoBack->setText(tr("<"));
    // Called from here so that the spoken texts change language together with the visible ones.
    setAccessibleTexts(*this);
}
