#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "app/cli/command.h"
#include "common/site.h"

namespace orvel {

// `orvel history [--site 1|2] [--limit N] [--register FILE]`: the runs kept in the register,
// newest first.
class HistoryCommand final : public Command {
  public:
    // `registerPath`: the register read without --register; `referenceDb`: the prefectures and
    // municipalities the areas are told by. Empty: the program's own.
    explicit HistoryCommand(QString registerPath = {}, QString referenceDb = {})
        : registerPath_(std::move(registerPath)), referenceDb_(std::move(referenceDb)) {}

    QString Name() const override { return QStringLiteral("history"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<ExitCodeText> ExitCodes() const override;
    Result<void> Read(const QCommandLineParser& parser) override;
    // Makes the application object the SQL driver needs, unless there is one.
    int Run(CommandRun& run) override;

  private:
    QString registerPath_;
    QString referenceDb_;
    QString given_;  // --register
    std::optional<Site> site_;
    int limit_ = -1;
};

}  // namespace orvel
