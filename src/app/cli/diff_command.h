#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/cli/command.h"
#include "common/csv_output.h"

namespace orvel {

// `orvel diff OLD.csv NEW.csv --out FILE [--encoding cp932|utf-8]`: the change report of two
// output files of one site, the whole file taken as one area.
class DiffCommand final : public Command {
  public:
    QString Name() const override { return QStringLiteral("diff"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<CommandArgument> Arguments() const override;
    QList<ExitCodeText> ExitCodes() const override;
    Result<void> Read(const QCommandLineParser& parser) override;
    int Run(CommandRun& run) override;

  private:
    QStringList files_;  // OLD, NEW
    QString reportPath_;
    std::optional<OutputEncoding> encoding_;  // none: NEW's
};

}  // namespace orvel
