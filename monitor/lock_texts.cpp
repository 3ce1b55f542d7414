// What the player is told of the monitor lock's answer.
#include "monitor/lock_texts.h"

namespace kelvane {

std::string AlreadyWatchedText(ProgramFacts& facts, const MonitorHolder& holder) {
  std::string text = "Kelvane already runs for this folder:\n" + facts.ProgramFolder() +
                     "\n\nIt watches the game's autosaves there and starts the scenario's "
                     "commands. A second one would start each command twice, so this one ends.";
  if (holder.build.empty()) return text;
  // The number that the player can look up comes first: Wine's own numbers show in no Linux
  // list.
  text += "\n\nThe one that runs is the " + holder.build + " build";
  if (!holder.under_wine) return text + ": process " + std::to_string(holder.process_id) + ".";
  text += " under Wine: ";
  if (holder.linux_process_id > 0) {
    text += "Linux process " + std::to_string(holder.linux_process_id) + ", ";
  }
  return text + "Wine's process " + std::to_string(holder.process_id) + ".";
}

std::string UnguardedText(ProgramFacts& facts, MonitorGuard guard,
                          const std::optional<GuardTaker>& guard_taken) {
  std::string text = "Kelvane can't use its lock file in this folder:\n" + facts.ProgramFolder() +
                     facts.PathSeparator() + kMonitorLockFile +
                     "\n\nIt is a link, a folder or a file that Kelvane did not make, or the "
                     "folder can't be written. Kelvane watches all the same. ";
  if (guard_taken) {
    text += "Its second guard, a name on this machine that any program may take, is taken by " +
            GuardTakerText(*guard_taken) + ". ";
  }
  if (guard == MonitorGuard::kThisBuild) {
    text +=
        "A second start of this program here still ends at once, but Kelvane's other build "
        "(the Linux kelvane, or kelvane.exe under Wine) started here would not see this one, "
        "and each command would start twice.";
  } else {
    text +=
        "Nothing keeps a second Kelvane out of this folder now: a second start here would "
        "start each command twice.";
  }
  return text + "\n\nTo mend this, move what is there away, or let the folder be written.";
}

std::string GuardTakerText(const GuardTaker& taker) {
  if (taker.process_id <= 0) return "a program that does not answer as Kelvane does";
  std::string text = "process " + std::to_string(taker.process_id);
  if (!taker.user.empty()) text += " of user " + taker.user;
  return text + ", which is no Kelvane of yours";
}

}  // namespace kelvane
