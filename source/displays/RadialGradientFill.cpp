#include "RadialGradientFill.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KX3_RADIAL_FILL_SSE2 1
#else
 #define KX3_RADIAL_FILL_SSE2 0
#endif

namespace kx3
{
namespace
{
/** The renderer's radial gradient filler, with the same arithmetic in the same order, so that
    every pixel comes out as it would. */
struct RadialFiller
{
    const juce::Image::BitmapData& pixels;
    const juce::PixelARGB* colours;
    int last;               // the table's last entry, taken by every pixel at or beyond the radius
    double gx, gy, maxDist, invScale;
    double dy = 0.0;
    juce::PixelARGB* line = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        dy = y - gy;
        dy *= dy;
    }

    int indexAt (int px) const noexcept
    {
        auto x = px - gx;
        x *= x;
        x += dy;
        return x >= maxDist ? last : juce::roundToInt (std::sqrt (x) * invScale);
    }

    void handleEdgeTablePixel (int x, int level) const noexcept
    {
        line[x].blend (colours[indexAt (x)], (juce::uint32) level);
    }

    void handleEdgeTablePixelFull (int x) const noexcept
    {
        line[x].blend (colours[indexAt (x)]);
    }

    void handleEdgeTableLine (int x, int width, int level) const noexcept
    {
        if (level < 0xff)
            run (x, width, level);
        else
            run (x, width, 0x100);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept
    {
        run (x, width, 0x100);
    }

    /** `level` 0x100 blends at the colours' own opacity, as PixelARGB::blend (src) does. */
    void run (int x, int width, int level) const noexcept
    {
       #if KX3_RADIAL_FILL_SSE2
        const auto gxs = _mm_set1_pd (gx), dys = _mm_set1_pd (dy), limit = _mm_set1_pd (maxDist), scale = _mm_set1_pd (invScale);
        const auto levels = _mm_set1_epi16 ((short) level);
        const auto full = _mm_set1_epi16 (0x100);
        const auto zero = _mm_setzero_si128();

        for (; width >= 2; width -= 2, x += 2)
        {
            auto d = _mm_sub_pd (_mm_set_pd ((double) (x + 1), (double) x), gxs);
            d = _mm_add_pd (_mm_mul_pd (d, d), dys);
            const auto beyond = _mm_movemask_pd (_mm_cmpge_pd (d, limit));
            // Rounds to the nearest, ties to even, as roundToInt does through its added constant.
            const auto index = _mm_cvtpd_epi32 (_mm_mul_pd (_mm_sqrt_pd (d), scale));
            const auto i0 = (beyond & 1) != 0 ? last : _mm_cvtsi128_si32 (index);
            const auto i1 = (beyond & 2) != 0 ? last : _mm_cvtsi128_si32 (_mm_srli_si128 (index, 4));

            // Both pixels' channels as 16-bit lanes: b g r a, b g r a.
            auto src = _mm_unpacklo_epi8 (_mm_set_epi32 (0, 0, (int) colours[i1].getNativeARGB(), (int) colours[i0].getNativeARGB()), zero);

            if (level < 0x100)
                src = _mm_srli_epi16 (_mm_mullo_epi16 (src, levels), 8);

            const auto srcAlpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (src, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            auto* dest = line + x;
            auto dst = _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (dest)), zero);
            dst = _mm_srli_epi16 (_mm_mullo_epi16 (dst, _mm_sub_epi16 (full, srcAlpha)), 8);
            // Sums above 255 saturate, as the renderer clamps them.
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (dest), _mm_packus_epi16 (_mm_add_epi16 (src, dst), zero));
        }
       #endif

        for (; width > 0; --width, ++x)
        {
            if (level < 0x100)
                line[x].blend (colours[indexAt (x)], (juce::uint32) level);
            else
                line[x].blend (colours[indexAt (x)]);
        }
    }
};
} // namespace

void RadialGradientFill::fill (juce::Image& image, const juce::Path& path, const juce::ColourGradient& gradient)
{
    jassert (image.getFormat() == juce::Image::ARGB);
    const auto bounds = image.getBounds();

    if (path.isEmpty() || ! path.getBounds().getSmallestIntegerContainer().intersects (bounds))
        return;

    const juce::EdgeTable shape (bounds, path, juce::AffineTransform());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    fill (pixels, shape, gradient);
}

void RadialGradientFill::fill (const juce::Image::BitmapData& pixels, const juce::EdgeTable& shape, const juce::ColourGradient& gradient)
{
    jassert (gradient.isRadial && pixels.pixelFormat == juce::Image::ARGB && pixels.pixelStride == 4);

    // As the renderer does: pixel centres, hence the half-pixel shift of the gradient's points.
    auto g = gradient;
    const auto toCentres = juce::AffineTransform::translation (-0.5f, -0.5f);
    g.point1.applyTransform (toCentres);
    g.point2.applyTransform (toCentres);

    const auto numEntries = juce::jlimit (1, juce::jmax (1, (g.getNumColours() - 1) << 8),
                                          3 * (int) g.point1.getDistanceFrom (g.point2));

    if ((int) table.size() < numEntries)
        table.resize ((size_t) numEntries);

    g.createLookupTable (table.data(), numEntries);

    const auto diff = g.point1 - g.point2;
    const double maxDist = diff.x * diff.x + diff.y * diff.y;
    RadialFiller filler { pixels, table.data(), numEntries - 1, g.point1.x, g.point1.y, maxDist,
                          (numEntries - 1) / std::sqrt (maxDist) };
    shape.iterate (filler);
}
} // namespace kx3
