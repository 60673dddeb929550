/*
 * Lists recorded runs in a table, opens the files that belong to the selected one and charts the
 * runs of its site. The constructor builds the widgets and then calls Load, which reads the
 * register once into runs_ and fills one table row per run. From there the selection drives
 * everything: SelectionChanged enables the buttons whose files exist and redraws the chart, and a
 * button click passes a path derived from the run's outputPath to Open. Table row and runs_ index
 * are the same number, so the table must not be sorted or filtered on its own.
 */
#include "app/window/history_dialog.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "app/window/desktop_opener.h"
#include "app/window/user_dialogs.h"
#include "register/change_report.h"
#include "register/run_history.h"
#include "run/gap_report.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("取得履歴");
// The chart shows this many runs of the site at most, the newest.
constexpr int kChartRuns = 30;

// The flags leave out Qt::ItemIsEditable; numbers are right-aligned so that their digits line up.
QTableWidgetItem* Item(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

HistoryDialog::HistoryDialog(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setWindowTitle(kTitle);
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    table_ = new QTableWidget(0, kColumns, splitter);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("開始"), QStringLiteral("サイト"), QStringLiteral("地域"),
         QStringLiteral("件数"), QStringLiteral("未取得"), QStringLiteral("新規"),
         QStringLiteral("変更"), QStringLiteral("掲載終了"), QStringLiteral("結果")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(kAreas, QHeaderView::Stretch);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignBottom);
    auto* chartView = new QChartView(chart_, splitter);
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(200);
    splitter->addWidget(table_);
    splitter->addWidget(chartView);
    layout->addWidget(splitter, 1);

    auto* files = new QHBoxLayout;
    openCsv_ = new QPushButton(QStringLiteral("CSVを開く"), this);
    openWorkbook_ = new QPushButton(QStringLiteral("Excelブックを開く"), this);
    openGaps_ = new QPushButton(QStringLiteral("未取得一覧を開く"), this);
    openChanges_ = new QPushButton(QStringLiteral("変更一覧を開く"), this);
    showFolder_ = new QPushButton(QStringLiteral("フォルダを表示"), this);
    for (QPushButton* button : {openCsv_, openWorkbook_, openGaps_, openChanges_, showFolder_})
        files->addWidget(button);
    files->addStretch();
    layout->addLayout(files);
    // Each button differs just in how it turns the run's CSV path into the path to open. The run
    // is looked up at the click, not when connecting, so the button follows the current selection.
    const auto opens = [this](QPushButton* button, std::function<QString(const QString&)> path) {
        connect(button, &QPushButton::clicked, this, [this, path] {
            if (const RegisterRun* run = Selected()) Open(path(run->outputPath));
        });
    };
    opens(openCsv_, [](const QString& output) { return output; });
    opens(openWorkbook_, WorkbookPathFor);
    opens(openGaps_, GapReport::PathFor);
    opens(openChanges_, ChangeReport::PathFor);
    opens(showFolder_, [](const QString& output) { return QFileInfo(output).absolutePath(); });

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected before Load, whose selectRow(0) relies on this signal to set the buttons and draw
    // the first chart. Load comes last because SelectionChanged uses the buttons and the chart
    // made above.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    Load();
}

// Fills runs_ and the table, or leaves both empty and puts the reason in message_. A missing
// register, one that cannot be read and one without runs each get their own text.
void HistoryDialog::Load() {
    runs_.clear();
    QString why;
    // Looking makes nothing: a register that is not there is not made.
    if (!QFileInfo::exists(options_.registerPath)) {
        why = QStringLiteral("取得の記録はまだありません。取得を終えるとここに並びます。");
    } else {
        AgencyRegister reg;
        // Starts as an error as a placeholder; both branches below replace it, so a failed open
        // and a failed read end in the same message.
        Result<QList<RegisterRun>> runs = Error{};
        if (const Result<void> opened = reg.OpenToRead(options_.registerPath); !opened)
            runs = Error{opened.ErrorText()};
        else
            runs = reg.Runs(std::nullopt, -1);
        if (runs)
            runs_ = *runs;
        else
            why = QStringLiteral("取得の記録を読めません: %1").arg(runs.ErrorText());
        if (runs && runs_.isEmpty()) why = QStringLiteral("取得の記録はまだありません。");
    }
    message_->setText(why);
    message_->setVisible(!why.isEmpty());

    RunAreasShown areas(options_.referenceDb);
    table_->setRowCount(int(runs_.size()));
    for (int row = 0; row < runs_.size(); ++row) {
        const RegisterRun& run = runs_.at(row);
        // With no target compared, the three change counts show "-" instead of a number, so that
        // "not compared" is not mistaken for "nothing changed": added = 0 gives "-" when
        // targetsCompared is 0, but "0" when it is 3.
        const bool compared = run.targetsCompared > 0;
        const auto count = [compared](int n) {
            return compared ? QString::number(n) : QStringLiteral("-");
        };
        table_->setItem(row, kStarted, Item(RunStartedShown(run)));
        table_->setItem(row, kSite, Item(SiteName(run.site)));
        QTableWidgetItem* area = Item(areas.Short(run.areas));
        area->setToolTip(areas.Of(run.areas));
        table_->setItem(row, kAreas, area);
        table_->setItem(row, kRecords, Item(QString::number(run.records), true));
        table_->setItem(row, kGaps, Item(QString::number(run.gaps), true));
        table_->setItem(row, kAdded, Item(count(run.added), true));
        table_->setItem(row, kChanged, Item(count(run.changed), true));
        table_->setItem(row, kRemoved, Item(count(run.removed), true));
        QTableWidgetItem* outcome = Item(RunOutcomeBrief(run));
        outcome->setToolTip(RunOutcomeShown(run));
        table_->setItem(row, kOutcome, outcome);
    }
    table_->resizeColumnsToContents();
    // Selecting a row reaches SelectionChanged through the signal. An empty table has no selection
    // to change, so it is called directly to disable the buttons.
    if (!runs_.isEmpty())
        table_->selectRow(0);
    else
        SelectionChanged();
}

// Returns null when nothing is selected. The pointer goes into runs_ and is valid until that list
// is changed, so do not keep it across a reload.
const RegisterRun* HistoryDialog::Selected() const {
    const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
    if (ranges.isEmpty()) return nullptr;
    const int row = ranges.first().topRow();
    return row >= 0 && row < runs_.size() ? &runs_.at(row) : nullptr;
}

void HistoryDialog::SelectionChanged() {
    const RegisterRun* run = Selected();
    // Testing run and outputPath first keeps the buttons off when there is no output, whatever
    // path was derived from the empty string. The check is made on selection; a file deleted
    // afterwards is left to the failure callback in Open.
    const auto exists = [run](const QString& path) {
        return run && !run->outputPath.isEmpty() && QFileInfo(path).isFile();
    };
    const QString output = run ? run->outputPath : QString();
    openCsv_->setEnabled(exists(output));
    openWorkbook_->setEnabled(exists(WorkbookPathFor(output)));
    openGaps_->setEnabled(exists(GapReport::PathFor(output)));
    openChanges_->setEnabled(exists(ChangeReport::PathFor(output)));
    // Needs the folder alone, so it stays enabled when the CSV itself has been moved or deleted.
    showFolder_->setEnabled(run && !output.isEmpty() && QFileInfo(output).absoluteDir().exists());
    if (run) {
        DrawChart(*run);
    } else {
        chart_->removeAllSeries();
        for (QAbstractAxis* axis : chart_->axes()) chart_->removeAxis(axis);
        chart_->setTitle(QString());
    }
}

void HistoryDialog::DrawChart(const RegisterRun& selected) {
    // The series go first, as they are attached to the axes. QChart deletes the series it removes,
    // but removeAxis hands ownership back to the caller, hence the delete in the loop.
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    chart_->setTitle(QStringLiteral("%1の取得ごとの件数").arg(SiteName(selected.site)));
    // Oldest first, from left to right.
    QList<const RegisterRun*> runs;
    // runs_ is newest first, so prepending turns the order round. The list holds pointers into
    // runs_, which stays unchanged while drawing.
    for (const RegisterRun& run : runs_)
        if (run.site == selected.site) runs.prepend(&run);
    // Cuts from the front, where the oldest are: of 45 runs, mid(15) keeps indexes 15 to 44, the
    // newest 30.
    if (runs.size() > kChartRuns) runs = runs.mid(runs.size() - kChartRuns);

    auto* records = new QLineSeries;
    records->setName(QStringLiteral("件数"));
    auto* added = new QLineSeries;
    added->setName(QStringLiteral("新規"));
    auto* removed = new QLineSeries;
    removed->setName(QStringLiteral("掲載終了"));
    QStringList labels;
    int maxRecords = 0;
    int maxChanges = 0;
    // The x value is the run's index, not its time, so runs are evenly spaced however far apart
    // they were made.
    for (int i = 0; i < runs.size(); ++i) {
        const RegisterRun& run = *runs.at(i);
        labels << run.started.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
        records->append(i, run.records);
        added->append(i, run.added);
        removed->append(i, run.removed);
        maxRecords = std::max(maxRecords, run.records);
        // Additions and removals share one maximum because they share the right axis. Against the
        // records' scale they would lie flat: 5 new agencies beside 1200 records would hardly
        // leave the bottom line.
        maxChanges = std::max({maxChanges, run.added, run.removed});
    }
    // A line through a single point draws nothing, so visible points are what shows a site with
    // one run. addSeries passes ownership to the chart.
    for (QLineSeries* series : {records, added, removed}) {
        series->setPointsVisible(true);
        chart_->addSeries(series);
    }
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    chart_->addAxis(x, Qt::AlignBottom);
    auto* left = new QValueAxis;
    left->setTitleText(QStringLiteral("件数"));
    left->setLabelFormat(QStringLiteral("%d"));
    // The lower bound of 1 keeps the range from collapsing to 0..0 when all counts are zero.
    left->setRange(0, std::max(1, maxRecords));
    chart_->addAxis(left, Qt::AlignLeft);
    auto* right = new QValueAxis;
    right->setTitleText(QStringLiteral("新規・掲載終了"));
    right->setLabelFormat(QStringLiteral("%d"));
    right->setRange(0, std::max(1, maxChanges));
    chart_->addAxis(right, Qt::AlignRight);
    // attachAxis works only once both the series and the axis belong to the chart, so these calls
    // stay after addSeries and addAxis.
    records->attachAxis(x);
    records->attachAxis(left);
    for (QLineSeries* series : {added, removed}) {
        series->attachAxis(x);
        series->attachAxis(right);
    }
}

// The callback copies path because it may run after this method has returned. Without
// options_.dialogs a failure is not shown. The default opener takes this dialog as context, so its
// later callbacks are dropped once the dialog is gone.
void HistoryDialog::Open(const QString& path) {
    auto failed = [this, path] {
        if (options_.dialogs)
            options_.dialogs->ShowInfo(QStringLiteral("開けませんでした: %1").arg(path), kTitle);
    };
    if (options_.openFile)
        options_.openFile(path, std::move(failed));
    else
        OpenWithDesktop(path, this, std::move(failed));
}

}  // namespace orvel
