/*
 * Turns the outcome and counts of a run into Japanese lines and a list of files, and shows them in
 * a panel. DescribeResult does the wording and the look at the disk without touching a widget;
 * ResultSummary::Show calls it, puts the lines in one label and makes a link label for each file.
 * Links and the folder button open nothing themselves but emit OpenRequested with a plain path.
 * The panel is hidden from construction until Show, and again after Clear.
 */
#include "app/window/result_summary.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "workbook/workbook.h"

namespace orvel {

namespace {

QString OutcomeWord(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Done:
            return QStringLiteral("完了");
        case RunOutcome::NothingFound:
            return QStringLiteral("該当なし");
        case RunOutcome::Cancelled:
            return QStringLiteral("キャンセル");
        case RunOutcome::SiteUnreachable:
            return QStringLiteral("サイトに接続できず");
        case RunOutcome::SiteStoppedAnswering:
            return QStringLiteral("サイトの応答がなく中断");
        // These three share the general word after the switch. With no default label, a compiler
        // that checks enum switches can point out an outcome added later.
        case RunOutcome::OutputFailed:
        case RunOutcome::WriteFailed:
        case RunOutcome::Failed:
            break;
    }
    return QStringLiteral("失敗");
}

}  // namespace

ResultLines DescribeResult(RunOutcome outcome, const RunSummary& summary) {
    ResultLines r;
    r.lines << QStringLiteral("取得結果: %1").arg(OutcomeWord(outcome))
            << QStringLiteral("書き込んだ事業所: %1件").arg(summary.recordsWritten)
            << QStringLiteral("取得できなかったページ: %1件").arg(summary.gaps);
    // A failed comparison takes precedence over the counts. If nothing failed and no target was
    // compared, there is no comparison line at all, rather than three zeros.
    if (!summary.comparisonFailure.isEmpty())
        r.lines
            << QStringLiteral("前回との比較はできませんでした: %1").arg(summary.comparisonFailure);
    else if (summary.targetsCompared > 0)
        r.lines << QStringLiteral("前回との比較: 新規 %1件・変更 %2件・掲載終了 %3件")
                       .arg(summary.added)
                       .arg(summary.changed)
                       .arg(summary.removed);
    if (summary.refresh) {
        if (summary.refreshProblem.isEmpty())
            r.lines
                << QStringLiteral("登録簿から使用した詳細ページ: %1件").arg(summary.detailsReused);
        else
            r.lines << QStringLiteral("差分取得はできませんでした: %1").arg(summary.refreshProblem);
    }
    // Only what is there now: a failed start may have written nothing.
    const auto add = [&](const QString& kind, const QString& path) {
        if (!path.isEmpty() && QFileInfo(path).isFile()) r.files.append({kind, path});
    };
    // The order of these calls is the order of the links.
    add(QStringLiteral("CSV"), summary.outputPath);
    // The workbook's path is derived from the CSV's, so a workbook file left by an earlier run
    // could be there too; Written() ties the entry to this run.
    if (summary.workbook && summary.workbook->Written())
        add(QStringLiteral("Excelブック"), WorkbookPathFor(summary.outputPath));
    add(QStringLiteral("未取得一覧"), summary.reportPath);
    add(QStringLiteral("変更一覧"), summary.changeReportPath);
    return r;
}

ResultSummary::ResultSummary(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    lblResult = new QLabel(this);
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblResult);
    filesLayout_ = new QVBoxLayout;
    filesLayout_->setSpacing(2);
    layout->addLayout(filesLayout_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnFolder = new QPushButton(QStringLiteral("フォルダを表示"), this);
    buttons->addWidget(btnFolder);
    layout->addLayout(buttons);
    // Reads folder_ at the click, so this one connection serves every later run.
    connect(btnFolder, &QPushButton::clicked, this, [this] {
        if (!folder_.isEmpty()) emit OpenRequested(folder_);
    });
    hide();
}

void ResultSummary::Clear() {
    // Deleting a label also takes it out of filesLayout_ and its parent. The list is emptied next,
    // so that no dangling pointers remain.
    for (QLabel* link : fileLinks) delete link;
    fileLinks.clear();
    lblResult->clear();
    folder_.clear();
    hide();
}

void ResultSummary::Show(RunOutcome outcome, const RunSummary& summary) {
    // Removes the links of the previous run, which would otherwise stay above the new ones.
    Clear();
    const ResultLines r = DescribeResult(outcome, summary);
    lblResult->setText(r.lines.join(QLatin1Char('\n')));
    // Room for the file name: the panel's width less the 8-pixel margins set in the constructor
    // and the label before the name. At width 400 with a 90-pixel label that is 400 - 16 - 90 =
    // 294; a narrow panel can give less than 80, and 80 is used then.
    const int nameWidth =
        width() - 2 * 8 - fontMetrics().horizontalAdvance(QStringLiteral("Excelブック: "));
    for (const WrittenFile& file : r.files) {
        auto* link = new QLabel(this);
        const QString name = QFileInfo(file.path).fileName();
        // A long name is cut in its middle, so that its end (_未取得, .xlsx) still shows.
        const QString shown = fontMetrics().elidedText(name, Qt::ElideMiddle, qMax(80, nameWidth));
        // All three values go into one arg() call, which replaces the markers in a single pass.
        // Chained calls could take a "%20" in the encoded URL for a marker. The kind and name are
        // escaped because the label is rich text.
        link->setText(QStringLiteral("%1: <a href=\"%2\">%3</a>")
                          .arg(file.kind.toHtmlEscaped(),
                               QUrl::fromLocalFile(file.path).toString(QUrl::FullyEncoded),
                               shown.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setToolTip(file.path);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // A copy for the handler, since `file` belongs to the local result and is gone by the time
        // of a click.
        const QString path = file.path;
        connect(link, &QLabel::linkActivated, this, [this, path] { emit OpenRequested(path); });
        filesLayout_->addWidget(link);
        fileLinks.append(link);
    }
    // Taken from the output path and not from the listed files, so the folder can be offered even
    // when no file was found.
    if (!summary.outputPath.isEmpty()) folder_ = QFileInfo(summary.outputPath).absolutePath();
    // Disabled when there is no folder to show or it no longer exists.
    btnFolder->setEnabled(!folder_.isEmpty() && QFileInfo(folder_).isDir());
    show();
}

}  // namespace orvel
