#pragma once

// The identifiers of the 17 published parameters. They are stored in every host project, automation lane, state
// block and preset file: never change them.
namespace karsvel::ids
{
inline constexpr const char* delayOn = "delayOn";
inline constexpr const char* delayTime = "delayTime";
inline constexpr const char* delayNote = "delayNote";
inline constexpr const char* delaySync = "delaySync";
inline constexpr const char* delayFeedback = "delayFeedback";
inline constexpr const char* delayWowFlutter = "delayWowFlutter";
inline constexpr const char* delaySaturation = "delaySaturation";
inline constexpr const char* delayTone = "delayTone";
inline constexpr const char* delayMix = "delayMix";
inline constexpr const char* delayWidth = "delayWidth";
inline constexpr const char* delayLowCut = "delayLowCut";
inline constexpr const char* delayHighCut = "delayHighCut";
inline constexpr const char* delayMode = "delayMode";
inline constexpr const char* delayHeads = "delayHeads";
inline constexpr const char* delayDuck = "delayDuck";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* masterBypass = "masterBypass";
} // namespace karsvel::ids
