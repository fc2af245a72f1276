#pragma once
// Where the stand-in's location expressions meet the image: which locations a source position
// or an expression stands for, the default size, and whether a function has code at a source
// position. Without an image only absolute locations resolve.
#include "image/ImValue.h"
#include "kernel/model/KsInteractionModel.h"

#include <optional>
#include <string>
#include <vector>

class KernelSim;

bool KsUleExpressionSyntaxOk(const std::string& text, std::string& error);
// A location expression from its text, as the kernel parses what a user types: "file:line" or
// "file:line:column" a source position, a number an absolute location in `zone` (the default
// zone when none), anything else an expression; none, with `error`, for a text that is none.
std::optional<KsUle> KsParseUleText(const std::string& text, std::optional<DkZoneId> zone,
                                    std::string& error);
std::vector<DkLocation> KsUleResolve(KernelSim& sim, const KsUle& ule);
uint32_t KsUleDefaultSize(KernelSim& sim, const KsUle& ule);
bool KsUleFunctionHasCodeAt(KernelSim& sim, const KsUle& ule, const std::string& function);

// A macro argument's value: a string literal, a number, or an expression evaluated against the
// image (a scalar or a pointer gives its integer, anything else where it lies).
std::optional<KsValue> KsEvaluateArgument(KernelSim& sim, const std::string& text, std::string& error);

// A stand-in value as the target model holds it, and back (what a macro function was handed or
// stored as its result).
ImValue KsToImValue(KernelSim& sim, const KsValue& value);
KsValue KsFromImValue(KernelSim& sim, const ImValue& value);
