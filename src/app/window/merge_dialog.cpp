/*
 * Builds the form for merging two site outputs and runs the merge as a job of the base dialog. The
 * constructor lays out the file rows and the format box, then fills in proposals from the register
 * if it can be opened. Begin turns the form into MergeOptions, refuses empty paths, and hands
 * Start a function that works on copies of those options. That function checks the targets, loads
 * the area index if a workbook is wanted, merges, and returns success or failure with its text and
 * the file to offer.
 */
#include "app/window/merge_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>

#include "area/area_index.h"
#include "merge/merge.h"
#include "register/agency_register.h"
#include "workbook/workbook.h"

namespace orvel {
namespace {

const QString kCsvFilter = QStringLiteral("CSVファイル (*.csv)");

// The newest run's output of `site` that is still there; empty when none.
QString NewestOutput(AgencyRegister& reg, Site site) {
    // The first run whose file exists is taken, which gives the newest only as long as Runs lists
    // newer runs first. A failed query counts as no output, so the field just stays blank.
    const Result<QList<RegisterRun>> runs = reg.Runs(site, -1);
    if (!runs) return {};
    for (const RegisterRun& run : *runs)
        if (QFileInfo(run.outputPath).isFile()) return run.outputPath;
    return {};
}

}  // namespace

MergeDialog::MergeDialog(const AppPaths& paths, FileJobHooks hooks, QWidget* parent)
    : FileJobDialog(QStringLiteral("両サイトを統合"), std::move(hooks), parent), paths_(paths) {
    // Makes the question for one input row. The inner function holds `site` by value because it is
    // called after this one has returned.
    const auto input = [](Site site) {
        return [site] {
            return FileQuestion{
                QStringLiteral("%1の出力ファイルを選んでください").arg(SiteName(site)), QString(),
                kCsvFilter, false};
        };
    };
    site1Edit = AddFileRow(QStringLiteral("オルベルの出力:"), &site1Browse, input(Site::One));
    site2Edit = AddFileRow(QStringLiteral("ウサギマークの出力:"), &site2Browse, input(Site::Two));
    outputEdit = AddFileRow(QStringLiteral("保存先:"), &outputBrowse, [] {
        return FileQuestion{QStringLiteral("統合した一覧の保存先を指定してください"), QString(),
                            kCsvFilter, true};
    });
    typeBox = new QComboBox(this);
    // Same order as the enum Type, since Begin compares the box's index with its values.
    typeBox->addItems({QStringLiteral("CSVファイル (cp932)"), QStringLiteral("CSVファイル UTF-8"),
                       QStringLiteral("Excelブック（UTF-8のCSVも横に作ります）")});
    Form()->addRow(QStringLiteral("形式:"), typeBox);

    if (!paths_.agencyRegister.isEmpty() && QFileInfo::exists(paths_.agencyRegister)) {
        AgencyRegister reg;
        // A register that can't be opened is no error here: the fields stay empty for the user to
        // fill.
        if (reg.OpenToRead(paths_.agencyRegister)) {
            site1Edit->setText(QDir::toNativeSeparators(NewestOutput(reg, Site::One)));
            site2Edit->setText(QDir::toNativeSeparators(NewestOutput(reg, Site::Two)));
        }
    }
    // The folder comes from site 1's proposal, or from site 2's if the first is empty. With
    // neither, the target stays blank too.
    const QString beside = !site1Edit->text().isEmpty() ? site1Edit->text() : site2Edit->text();
    if (!beside.isEmpty())
        outputEdit->setText(QFileInfo(beside).dir().filePath(QStringLiteral("両サイト統合.csv")));
}

void MergeDialog::Begin() {
    MergeOptions options;
    options.site1Path = site1Edit->text().trimmed();
    options.site2Path = site2Edit->text().trimmed();
    options.outputPath = outputEdit->text().trimmed();
    if (options.site1Path.isEmpty() || options.site2Path.isEmpty())
        return Refuse(QStringLiteral("統合する二つの出力ファイルを選んでください。"));
    if (options.outputPath.isEmpty()) return Refuse(QStringLiteral("保存先を指定してください。"));
    // Every choice but cp932 gives UTF-8, so the workbook choice has Utf8 here and `workbook` set
    // below.
    options.encoding =
        typeBox->currentIndex() == kCsvCp932 ? OutputEncoding::Cp932 : OutputEncoding::Utf8;
    options.workbook = typeBox->currentIndex() == kWorkbook;
    // Copied to a local so that the job needs no access to the dialog's members.
    const QString referenceDb = paths_.referenceDb;
    Start(QStringLiteral("統合しています…"),
          [options, referenceDb](const std::atomic_bool&) mutable -> FileJobOutcome {
              // In the order `orvel merge` goes, so that the first refusal is the same.
              if (const Result<void> targets = CheckMergeTargets(options); !targets)
                  return {false, targets.ErrorText(), {}};
              // Declared outside the `if` because options.areas points into it and it must live
              // until MergeOutputs has returned.
              Result<AreaIndex> areas = AreaIndex();
              if (options.workbook) {
                  areas = AreaIndex::LoadFile(referenceDb);
                  if (!areas) return {false, areas.ErrorText(), {}};
                  options.areas = &*areas;
              }
              const MergeResult result = MergeOutputs(options);
              if (result.status != MergeResult::Status::Merged) return {false, result.error, {}};
              const MergeSummary& s = result.summary;
              return {true, MergedText(options.outputPath, s),
                      s.workbookPath.isEmpty() ? options.outputPath : s.workbookPath};
          });
}

}  // namespace orvel
