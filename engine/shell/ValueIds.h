#pragma once

// Every parameter identifier the engine reads, in the order the processor declares their value pointers. The 17
// identifiers this edition publishes come from the parameter tree; the others are the family's other editions', read
// from constant fallback values.
// Kept by hand in rows.
// clang-format off
#define KARSVEL_FOR_EACH_VALUE_ID(X)                                                                                   \
    X(tremoloOn) X(tremoloSpeed) X(tremoloNote) X(tremoloSync) X(tremoloDepth)                                         \
    X(delayOn) X(delayTime) X(delayNote) X(delaySync) X(delayFeedback) X(delayWowFlutter) X(delaySaturation)           \
    X(delayTone) X(delayMix) X(delayWidth) X(delayMode) X(delayLowCut) X(delayHighCut)                                 \
    X(reverbOn) X(reverbDwell) X(reverbDecay) X(reverbTone) X(reverbMix) X(reverbDrip) X(reverbType)                   \
    X(platePreDelay) X(hallDecay) X(springLowCut) X(plateLowCut) X(hallLowCut) X(roomLowCut) X(roomDecay)              \
    X(roomSize) X(reverbHighCut) X(tremoloShape) X(tremoloStereo) X(tremoloCrossover) X(tremoloBalance)                \
    X(tremoloDrive) X(delayHeads) X(delayDuck) X(reverbDuck) X(reverbMod) X(reverbModSpeed) X(reverbWidth)             \
    X(reverbDensity) X(springPreDelay) X(outputGain) X(masterBypass) X(modOn) X(modMode) X(modRate) X(modNote)         \
    X(modSync) X(modDepth) X(modLag) X(modManual) X(modFeedback) X(modShape) X(modWidth) X(vibeBlend)                  \
    X(vibratoBlend) X(chorusMix) X(flangerMix) X(modDrive) X(chorusVoices) X(tremoloMix) X(modLowCut)                  \
    X(vibratoRate) X(chorusRate) X(flangerRate) X(modTremoloRate) X(vibratoDepth) X(chorusDepth) X(flangerDepth)       \
    X(vibratoLag) X(vibratoShape) X(chorusShape) X(flangerShape) X(rotaryRate) X(filterRate) X(rotaryCrossover)        \
    X(rotaryBalance) X(rotaryRamp) X(rotaryMix) X(filterFreq) X(filterDepth) X(filterResonance) X(filterType)          \
    X(filterShape) X(filterMix) X(filterSense) X(modHighCut) X(modTone)
// clang-format on
