/*
 * Builds the step table once, on first use, by joining the provider, session and key groups in
 * that order. findStep searches it by name and returns a pointer into it that stays valid for the
 * rest of the program.
 */
#include "Steps.h"

#include "ResultNames.h"

const std::vector<StepDefinition>& allSteps()
{
    static const std::vector<StepDefinition> steps = [] {
        std::vector<StepDefinition> all;
        for (auto group : {providerSteps, sessionSteps, keySteps}) {
            const auto steps = group();
            all.insert(all.end(), steps.begin(), steps.end());
        }
        return all;
    }();
    return steps;
}

const StepDefinition* findStep(const std::string& name)
{
    for (const StepDefinition& step : allSteps()) {
        if (name == step.name) return &step;
    }
    return nullptr;
}

void printResult(HostState& state, const std::string& step, EkmResult result)
{
    state.out << step << ": " << describeResult(result) << "\n";
}
