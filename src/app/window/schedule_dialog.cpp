/*
 * Shows a read-only table of stored schedules above a form for a new one. The table is filled from
 * the book in options_ alone: Add and RemoveChosen go to the book, then Refresh reads it again.
 * FormSchedule joins the typed fields with the site, areas and output options handed in at
 * construction. Signals are connected after the fields have their first values, so the constructor
 * ends by calling EveryChanged and Refresh itself. Results go through Tell, to the label and to a
 * box when there is one.
 */
#include "app/window/schedule_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/window/user_dialogs.h"

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("定期取得");

QString TimeText(const QDateTime& when) {
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

}  // namespace

ScheduleDialog::ScheduleDialog(ScheduleDialogOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(this);

    list_ = new QTableWidget(0, kColumns, this);
    // The labels stand in the order of the Column enum, and so do the cells in Refresh; kColumns
    // is its last entry and so the count, here 7. A new column has to go into all three.
    list_->setHorizontalHeaderLabels({QStringLiteral("名前"), QStringLiteral("サイト"),
                                      QStringLiteral("地域"), QStringLiteral("間隔"),
                                      QStringLiteral("次回"), QStringLiteral("前回"),
                                      QStringLiteral("前回の結果")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(list_);

    remove_ = new QPushButton(QStringLiteral("削除(&D)"), this);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(remove_);
    layout->addLayout(removeRow);

    // The form of a new schedule: the selection is the window's.
    auto* form = new QFormLayout;
    selection_ = new QLabel(this);
    selection_->setWordWrap(true);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("英字・数字・-・_"));
    every_ = new QComboBox(this);
    every_->addItems({QStringLiteral("毎週"), QStringLiteral("毎月")});
    day_ = new QSpinBox(this);
    time_ = new QTimeEdit(QTime(7, 0), this);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    folder_ = new QLineEdit(this);
    auto* choose = new QPushButton(QStringLiteral("参照(&B)…"), this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_);
    folderRow->addWidget(choose);
    form->addRow(QStringLiteral("取得する地域:"), selection_);
    form->addRow(QStringLiteral("名前(&N):"), name_);
    form->addRow(QStringLiteral("間隔(&E):"), every_);
    form->addRow(QStringLiteral("曜日・日(&Y):"), day_);
    form->addRow(QStringLiteral("時刻(&T):"), time_);
    form->addRow(QStringLiteral("保存先フォルダ(&F):"), folderRow);
    layout->addLayout(form);

    add_ = new QPushButton(QStringLiteral("追加(&A)"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(add_, QDialogButtonBox::ActionRole);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // Read for its area text alone: the day box still has Qt's default range and value 0 until
    // EveryChanged runs below. FormSchedule reads the name, interval, day, time and folder fields,
    // so they must exist by now.
    const Schedule s = FormSchedule();
    selection_->setText(
        options_.selection.areas.isEmpty()
            ? QStringLiteral("（地域が選ばれていません）")
            : QStringLiteral("サイト %1・%2").arg(SiteNumber(options_.site)).arg(s.AreasText()));
    add_->setEnabled(!options_.selection.areas.isEmpty());

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &ScheduleDialog::Add);
    connect(remove_, &QPushButton::clicked, this, &ScheduleDialog::RemoveChosen);
    connect(choose, &QPushButton::clicked, this, &ScheduleDialog::ChooseFolder);
    choose->setVisible(bool(options_.chooseFolder));
    connect(every_, &QComboBox::currentIndexChanged, this, &ScheduleDialog::EveryChanged);
    connect(list_, &QTableWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    // addItems moved the index to 0 before the signal was connected, so the first range and labels
    // need this call.
    EveryChanged();
    Refresh();
    resize(760, 480);
}

Schedule ScheduleDialog::FormSchedule() const {
    Schedule s;
    s.name = name_->text().trimmed();
    s.site = options_.site;
    const AreaSelection& selection = options_.selection;
    QStringList names;
    for (const AreaSelection::Area& area : selection.areas) names << area.name;
    // In prefecture mode the area names are the prefectures themselves; otherwise they are cities,
    // and their one prefecture is named apart. Areas A and B give prefectures = [A, B], or cities
    // = [A, B] with prefecture set; the fields of the other mode keep their defaults.
    if (selection.PrefectureMode()) {
        s.prefectures = names;
    } else {
        s.prefecture = selection.prefectureName;
        s.cities = names;
    }
    // Index 1 is the second item added in the constructor, the monthly one. EveryChanged makes the
    // same test, so reordering the items means changing both.
    s.every = every_->currentIndex() == 1 ? Every::Month : Every::Week;
    s.day = day_->value();
    s.at = time_->time();
    s.outDir = folder_->text().trimmed();
    s.encoding = options_.encoding;
    s.xlsx = options_.workbook;
    return s;
}

void ScheduleDialog::Refresh() {
    const QList<ScheduleRow> rows = options_.book.Rows();
    list_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const ScheduleRow& row = rows[r];
        const QStringList cells = {
            row.schedule.name,        QString::number(SiteNumber(row.schedule.site)),
            row.schedule.AreasText(), row.schedule.EveryText(),
            TimeText(row.nextRun),    TimeText(row.state.lastRun),
            row.state.lastResult};
        for (int c = 0; c < kColumns; ++c) list_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    list_->resizeColumnsToContents();
    // The first fill selects nothing and sends no selection signal; without this the button would
    // start enabled.
    remove_->setEnabled(!list_->selectedItems().isEmpty());
}

// The form is not checked here: the book accepts or refuses it. A refusal returns before the name
// is cleared, so the entry can be corrected; after a success the other fields stay for the next
// schedule.
void ScheduleDialog::Add() {
    const Schedule s = FormSchedule();
    const Result<QStringList> added = options_.book.Add(s, options_.program);
    if (!added) {
        Tell(added.ErrorText(), true);
        return;
    }
    Tell(added->join(QLatin1Char('\n')), false);
    name_->clear();
    Refresh();
}

void ScheduleDialog::RemoveChosen() {
    const QList<QTableWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return;
    // The name cell is the key given to the book, so that column must hold the bare schedule name.
    const QString name = list_->item(chosen.first()->row(), kName)->text();
    if (options_.dialogs &&
        !options_.dialogs->AskYesNo(QStringLiteral("定期取得「%1」を削除しますか？").arg(name),
                                    kTitle, true))
        return;
    const Result<QStringList> removed = options_.book.Remove(name);
    if (!removed)
        Tell(removed.ErrorText(), true);
    else
        Tell(removed->join(QLatin1Char('\n')), false);
    Refresh();
}

void ScheduleDialog::ChooseFolder() {
    if (!options_.chooseFolder) return;
    const QString folder = options_.chooseFolder(folder_->text());
    if (!folder.isEmpty()) folder_->setText(folder);
}

void ScheduleDialog::EveryChanged() {
    // Weekdays 1 (Monday) to 7; days of the month every month has.
    const bool monthly = every_->currentIndex() == 1;
    // setRange pulls the value into the new range: day 20 becomes 7 on a switch to weekly and
    // stays 7 on the way back, while 5 survives both ways.
    day_->setRange(1, monthly ? 28 : 7);
    day_->setPrefix(monthly ? QStringLiteral("毎月 ") : QStringLiteral("曜日 "));
    day_->setSuffix(monthly ? QStringLiteral(" 日") : QStringLiteral("（1=月曜…7=日曜）"));
}

void ScheduleDialog::Tell(const QString& text, bool problem) {
    // Set before the early return, so the message shows in the window even without dialogs.
    status_->setText(text);
    if (!options_.dialogs) return;
    if (problem)
        options_.dialogs->ShowWarning(text, kTitle);
    else
        options_.dialogs->ShowInfo(text, kTitle);
}

}  // namespace orvel
