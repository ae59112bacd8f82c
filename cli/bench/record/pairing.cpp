/*
 * Gives ab's rows their keys and labels through the shared matchKey and rowLabel, and puts a
 * worker's build, or its absence, into words.
 */
#include "cli/bench/record/pairing.h"

#include "cli/bench/record/report.h"

std::string WorkerRow::key() const
{
    return matchKey(kind, algo, name, engine, threads);
}

std::string labelOf(const WorkerRow &r)
{
    return rowLabel(r.algo, r.name, r.engine, r.threads);
}

std::string buildLine(const WorkerBuild &b)
{
    return b.known ? b.compiler + ", " + b.buildType + ": " + b.flags
                   : "not reported (a worker of protocol " + std::to_string(b.protocol) + ")";
}
