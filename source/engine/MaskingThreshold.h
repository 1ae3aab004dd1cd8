#pragma once

#include "SpectralConstants.h"

namespace kx3
{
/** Bark-band masking threshold: band energies spread with -10 dB/Bark towards higher bands and
    -27 dB/Bark towards lower ones, returned per bin in magnitude units. Bins outside every band
    (bin 0, the top of the spectrum) get 0. A pure function of its inputs. */
void computeMaskingThreshold (const float* magnitude, const int* barkLo, const int* barkHi, float* threshold) noexcept;

/** Energy weight of a masker band on a band `bandDistance` bands away (positive: masker below). */
float maskingSpreadWeight (int bandDistance) noexcept;

} // namespace kx3
