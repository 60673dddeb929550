#pragma once

#include <QString>

#include "app/cli/command.h"
#include "merge/merge.h"

namespace orvel {

// `orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]`: both
// sites' outputs as one list, one row per office.
class MergeCommand final : public Command {
  public:
    QString Name() const override { return QStringLiteral("merge"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<CommandArgument> Arguments() const override;
    QList<ExitCodeText> ExitCodes() const override;
    Result<void> Read(const QCommandLineParser& parser) override;
    int Run(CommandRun& run) override;

  private:
    MergeOptions options_;
};

}  // namespace orvel
