// The window's form: its controls, their places, sizes, texts and tab order, and what each
// control starts when used.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/window/japanese_font.h"
#include "app/window/main_window.h"
#include "app/window/prefecture_list.h"
#include "app/window/result_summary.h"
#include "app/window/window_texts.h"

namespace orvel {

namespace wt = window_texts;

void TFrmMain::BuildControls() {
    setWindowTitle(wt::kTitle);
    // Fixed single border: a system menu and a minimise box, no maximise box, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(JapaneseUiFont(12));
    // The menu bar above the form; the form keeps its size, and the window follows both.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    menuBar_ = new QMenuBar(this);
    frame->setMenuBar(menuBar_);
    form_ = new QWidget(this);
    form_->setFixedSize(393, 308);
    frame->addWidget(form_);
    BuildMenus();

    grp01 = new QGroupBox(QStringLiteral(" サイトの選択 "), form_);
    grp01->setGeometry(8, 10, 150, 120);
    rdSel1 = new QRadioButton(QStringLiteral("オルベル"), grp01);
    rdSel1->setGeometry(12, 24, 110, 17);
    rdSel1->setChecked(true);
    rdSel2 = new QRadioButton(QStringLiteral("ウサギマーク"), grp01);
    rdSel2->setGeometry(12, 70, 110, 17);
    lblSel1 = new QLabel(QStringLiteral("（全国宅建協会）"), grp01);
    lblSel1->setGeometry(26, 44, 100, 14);
    lblSel2 = new QLabel(QStringLiteral("（全日本不動産協会）"), grp01);
    lblSel2->setGeometry(26, 90, 120, 14);

    grp02 = new QGroupBox(QStringLiteral(" エリアの選択 "), form_);
    grp02->setGeometry(165, 10, 220, 264);
    chkArea = new QCheckBox(QStringLiteral("全指定"), grp02);
    chkArea->setGeometry(13, 21, 68, 17);
    cmbArea = new QComboBox(grp02);
    cmbArea->setGeometry(100, 18, 110, 20);
    cmbArea->setEditable(false);
    cmbArea->setMaxVisibleItems(30);
    // Styles that open a non-editable combo box as a menu show every entry the screen holds and
    // ignore the count above; as a list, they keep to it.
    cmbArea->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    QPalette comboPalette = cmbArea->palette();
    comboPalette.setColor(QPalette::Base, comboPalette.color(QPalette::Button));
    cmbArea->setPalette(comboPalette);
    cmbArea->addItem(QStringLiteral("（全都道府県）"));
    cmbArea->addItems(PrefectureList());
    cmbArea->setCurrentIndex(0);
    clstArea = new QListWidget(grp02);
    clstArea->setGeometry(10, 42, 200, 212);
    clstArea->setFont(JapaneseUiFont(13));
    clstArea->setUniformItemSizes(true);
    clstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
    {
        const QSignalBlocker codeChanges(clstArea);
        const QStringList& names = PrefectureList();
        for (qsizetype i = 0; i < names.size(); ++i)
            AddUncheckedItem(clstArea, names[i], QString::number(i + 1));
    }

    // Site 1 only: site 2 reads a municipality in one page.
    chkRefresh = new QCheckBox(QStringLiteral("差分取得"), form_);
    chkRefresh->setGeometry(12, 142, 140, 17);
    chkRefresh->setToolTip(
        QStringLiteral("オルベルの取得で、一覧の内容が前回と同じ事業所は詳細ページを取得せず、"
                       "前回の内容を使います。"));

    btnAction = new QPushButton(QStringLiteral("取得開始 (&R)"), form_);
    btnAction->setGeometry(8, 170, 150, 30);
    btnClear = new QPushButton(QStringLiteral("クリア (&N)"), form_);
    btnClear->setGeometry(8, 202, 150, 30);
    btnCancel = new QPushButton(QStringLiteral("キャンセル (&C)"), form_);
    btnCancel->setGeometry(8, 234, 150, 30);
    btnCancel->setEnabled(false);

    lblStatus = new QLabel(form_);
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    prgBar = new QProgressBar(form_);
    prgBar->setGeometry(0, 308 - 16, 393, 16);
    prgBar->setTextVisible(false);
    prgBar->setRange(0, 100);
    prgBar->setValue(0);

    // Below the form, which keeps its size until a run has ended.
    pnlResult = new ResultSummary(form_);
    pnlResult->setGeometry(0, 308, 393, 0);
    connect(pnlResult, &ResultSummary::OpenRequested, this,
            [this](const QString& path) { OpenPath(path); });

    setTabOrder(rdSel1, rdSel2);
    setTabOrder(rdSel2, chkArea);
    setTabOrder(chkArea, cmbArea);
    setTabOrder(cmbArea, clstArea);
    setTabOrder(clstArea, chkRefresh);
    setTabOrder(chkRefresh, btnAction);
    setTabOrder(btnAction, btnClear);
    setTabOrder(btnClear, btnCancel);

    connect(chkArea, &QCheckBox::toggled, this, [this] { chkAreaClick(); });
    connect(cmbArea, &QComboBox::activated, this, [this] { cmbAreaClick(); });
    connect(clstArea, &QListWidget::itemChanged, this, &TFrmMain::clstAreaItemChanged);
    connect(btnAction, &QPushButton::clicked, this, [this] { btnActionClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

}  // namespace orvel
