#pragma once

#include <QString>

#include "app/cli/command.h"
#include "schedule/schedule.h"

namespace orvel {

// `orvel schedule add|list|remove|run`: runs that the user's systemd starts on a timer.
class ScheduleCommand final : public Command {
  public:
    enum class Action { Add, List, Remove, Run };

    QString Name() const override { return QStringLiteral("schedule"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<CommandArgument> Arguments() const override;
    QList<ExitCodeText> ExitCodes() const override;
    Result<void> Read(const QCommandLineParser& parser) override;
    int Run(CommandRun& run) override;
    // The run of a schedule: what its site's runs need.
    ProgramPart Needs() const override;

  private:
    int Add(CommandRun& run);
    int List(CommandRun& run);
    int Remove(CommandRun& run);
    int RunNow(CommandRun& run);

    Action action_ = Action::List;
    QString name_;
    Schedule schedule_;  // Add
};

}  // namespace orvel
