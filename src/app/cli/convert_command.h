#pragma once

#include <QString>

#include "app/cli/command.h"

namespace orvel {

// `orvel convert FILE.csv [--out FILE.xlsx]`: a workbook from an output file and the reports
// beside it.
class ConvertCommand final : public Command {
  public:
    QString Name() const override { return QStringLiteral("convert"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<CommandArgument> Arguments() const override;
    QList<ExitCodeText> ExitCodes() const override;
    Result<void> Read(const QCommandLineParser& parser) override;
    int Run(CommandRun& run) override;

  private:
    QString csv_;
    QString xlsx_;
};

}  // namespace orvel
