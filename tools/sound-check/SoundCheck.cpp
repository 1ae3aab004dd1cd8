// Measures, through the processor as a host drives it, the behaviour where users hit faults.
// Each line names the situation and the figure; the same program built against two revisions
// (scripts/sound-check.sh) shows what a change did. Uses only the processor's host-facing calls and
// the engines' public flags, which every revision has.

#include "processor/PluginProcessor.h"
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>
#include <limits>
#include <malloc.h>

using V = std::vector<float>;

namespace
{
const double fs = 48000.0;

V noise (size_t n, float rms, unsigned seed)
{
    std::mt19937 r (seed); std::normal_distribution<float> d (0.0f, rms); V v (n); for (auto& x : v) x = d (r); return v;
}
void setP (ClarivoxAudioProcessor& p, const char* id, float plain)
{
    p.setParameterValue (id, plain);
}
void prepare (ClarivoxAudioProcessor& p, int ch = 2)
{
    juce::AudioProcessor::BusesLayout l;
    auto set = ch == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    l.inputBuses.add (set); l.outputBuses.add (set);
    p.setBusesLayout (l);
    p.prepareToPlay (fs, 512);
}
// runs io (2 channels) in 512 blocks; bypass rule
template <typename F> void run (ClarivoxAudioProcessor& p, std::vector<V>& io, size_t from, size_t to, F bypassed)
{
    juce::MidiBuffer m;
    for (size_t pos = from; pos < to; pos += 512)
    {
        int n = (int) std::min<size_t> (512, to - pos);
        std::vector<float*> ptrs; for (auto& c : io) ptrs.push_back (c.data() + pos);
        juce::AudioBuffer<float> b (ptrs.data(), (int) io.size(), n);
        if (bypassed (pos)) p.processBlockBypassed (b, m); else p.processBlock (b, m);
    }
}
double db (double x) { return 20.0 * std::log10 (x); }
double rms (const V& v, size_t a, size_t b) { double s = 0; for (size_t i = a; i < b; ++i) s += (double) v[i] * v[i]; return std::sqrt (s / (b - a)); }
double rmsDiff (const V& v, const V& w, size_t a, size_t b) { double s = 0; for (size_t i = a; i < b; ++i) { double d = (double) v[i] - w[i]; s += d * d; } return std::sqrt (s / (b - a)); }

void learnNoise (ClarivoxAudioProcessor& p, double leadIn, const V& l, const V& r)
{
    setP (p, "isLearning", 1.0f);
    size_t lead = (size_t) (leadIn * fs);
    std::vector<V> io { V (lead, 0.0f), V (lead, 0.0f) };
    io[0].insert (io[0].end(), l.begin(), l.end()); io[1].insert (io[1].end(), r.begin(), r.end());
    run (p, io, 0, io[0].size(), [] (size_t) { return false; });
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI init;
    const V n0 = noise (12 * 48000, 0.05f, 1), n1 = noise (12 * 48000, 0.05f, 2);

    // 5. memory taken on the audio thread by the first LEARN after a prepare
    {
        ClarivoxAudioProcessor p; prepare (p);
        setP (p, "isLearning", 1.0f);
        std::vector<V> io { V (512, 0.01f), V (512, 0.01f) };
        auto before = mallinfo2();
        run (p, io, 0, 512, [] (size_t) { return false; });
        auto after = mallinfo2();
        std::printf ("first LEARN block after prepare: %.2f MB allocated on the audio thread\n",
                     ((double) (after.uordblks + after.hblkhd) - (double) (before.uordblks + before.hblkhd)) / 1048576.0);
    }

    // 1. bypass transitions
    {
        ClarivoxAudioProcessor a, ref;
        for (auto* p : { &a, &ref }) { prepare (*p); learnNoise (*p, 0, n0, n1); setP (*p, "nrEnabled", 1.0f); }
        const size_t len = 9 * 48000, enter = 3 * 48000, leave = 6 * 48000;
        std::vector<V> in { noise (len, 0.1f, 7), noise (len, 0.1f, 8) };
        for (size_t i = 0; i < len; ++i) { float s = 0.3f * std::sin (2 * M_PI * 440 * i / fs); in[0][i] += s; in[1][i] += s; }
        auto outA = in, outR = in;
        run (a, outA, 0, len, [&] (size_t pos) { return pos >= enter && pos < leave; });
        run (ref, outR, 0, len, [] (size_t) { return false; });
        V delayed (len, 0.0f); for (size_t i = 2560; i < len; ++i) delayed[i] = in[0][i - 2560];
        std::printf ("bypass enter: error vs input delayed 2560, first 2560 bypassed samples: %.1f dB (rel. signal), after 20 ms: %.1f dB\n",
                     db (rmsDiff (outA[0], delayed, enter, enter + 2560) / rms (delayed, enter, enter + 2560)),
                     db (rmsDiff (outA[0], delayed, enter + 960, enter + 2560) / rms (delayed, enter, enter + 2560) + 1e-30));
        std::printf ("bypass leave: error vs uninterrupted processing, first 2560 processed samples: %.1f dB, after 20 ms: %.1f dB\n",
                     db (rmsDiff (outA[0], outR[0], leave, leave + 2560) / rms (outR[0], leave, leave + 2560)),
                     db (rmsDiff (outA[0], outR[0], leave + 960, leave + 2560) / rms (outR[0], leave, leave + 2560) + 1e-30));
    }

    // 2. learning over silence: reduction of the same noise after learning with a silent lead-in
    for (double lead : { 0.0, 3.0, 10.0 })
    {
        ClarivoxAudioProcessor p; prepare (p);
        learnNoise (p, lead, n0, n1);
        setP (p, "nrEnabled", 1.0f);
        std::vector<V> io { noise (5 * 48000, 0.05f, 21), noise (5 * 48000, 0.05f, 22) };
        auto in = io;
        run (p, io, 0, io[0].size(), [] (size_t) { return false; });
        std::printf ("lead-in %.0f s: learning=%d ready=%d reduction %.1f dB\n", lead, (int) p.engines[0].isLearning(), (int) p.engines[0].isProfileReady(),
                     db (rms (in[0], 48000, 5 * 48000 - 2560) / rms (io[0], 48000 + 2560, 5 * 48000)));
    }

    // 3. silent right channel: latency of each channel after the pass
    {
        ClarivoxAudioProcessor p; prepare (p);
        learnNoise (p, 0, n0, V (n1.size(), 0.0f));
        std::vector<V> io { V (20000, 0.0f), V (20000, 0.0f) };
        io[0][100] = 1.0f; io[1][100] = 1.0f;
        run (p, io, 0, 20000, [] (size_t) { return false; });
        int at[2] { -1, -1 };
        for (int c = 0; c < 2; ++c) for (int i = 0; i < 20000; ++i) if (std::abs (io[c][i]) > 0.5f) at[c] = i - 100;
        std::printf ("silent right channel: right engine learning=%d, right ready=%d, delays L %d R %d\n", (int) p.engines[1].isLearning(), (int) p.engines[1].isProfileReady(), at[0], at[1]);
    }
    {
        ClarivoxAudioProcessor p; prepare (p, 1);
        setP (p, "isLearning", 1.0f);
        std::vector<V> io { n0 };
        run (p, io, 0, io[0].size(), [] (size_t) { return false; });
        std::printf ("mono: unused engine still learning=%d\n", (int) p.engines[1].isLearning());
    }

    // 4. restore while a pass runs: is the restored profile kept?
    {
        ClarivoxAudioProcessor src; prepare (src);
        V prof (1025, 0.125f);
        juce::XmlElement e ("NoiseProfileL"); e.setAttribute ("ready", 1); e.setAttribute ("numBins", 1025);
        e.setAttribute ("profile", juce::MemoryBlock (prof.data(), 4100).toBase64Encoding());
        juce::MemoryBlock st; src.getStateInformation (st);
        auto xml = juce::AudioProcessor::getXmlFromBinary (st.getData(), (int) st.getSize());
        while (auto* c = xml->getChildByName ("NoiseProfileL")) xml->removeChildElement (c, true);
        while (auto* c = xml->getChildByName ("NoiseProfileR")) xml->removeChildElement (c, true);
        xml->addChildElement (new juce::XmlElement (e)); auto r = new juce::XmlElement (e); r->setTagName ("NoiseProfileR"); xml->addChildElement (r);
        juce::MemoryBlock block; juce::AudioProcessor::copyXmlToBinary (*xml, block);

        ClarivoxAudioProcessor p; prepare (p);
        setP (p, "isLearning", 1.0f);
        std::vector<V> io { n0, n1 };
        run (p, io, 0, 2 * 48000, [] (size_t) { return false; });
        p.setStateInformation (block.getData(), (int) block.getSize());
        run (p, io, 2 * 48000, 11 * 48000, [] (size_t) { return false; });
        std::printf ("restore during a pass: restored profile kept %d, still learning %d\n",
                     (int) (p.engines[0].getNoiseProfile()[500] == 0.125f), (int) p.engines[0].isLearning());
    }

    // 6. a block of 1e30 then ordinary audio
    {
        ClarivoxAudioProcessor p; prepare (p); learnNoise (p, 0, n0, n1); setP (p, "nrEnabled", 1.0f); setP (p, "eq2En", 1.0f);
        std::vector<V> io { noise (4 * 48000, 0.05f, 5), noise (4 * 48000, 0.05f, 6) };
        for (int c = 0; c < 2; ++c) for (int i = 48000; i < 48512; ++i) io[c][i] = 1e30f;
        run (p, io, 0, io[0].size(), [] (size_t) { return false; });
        long bad = 0, badLast = 0; for (auto& c : io) for (size_t i = 0; i < c.size(); ++i) { bad += ! std::isfinite (c[i]); if (i > 3 * 48000) badLast += ! std::isfinite (c[i]); }
        std::printf ("block of 1e30: non-finite output samples %ld (in the last second %ld)\n", bad, badLast);
    }

    // 7. eq2Freq saved as NaN, then a good state
    {
        ClarivoxAudioProcessor p; prepare (p);
        setP (p, "eq2En", 1.0f);
        juce::MemoryBlock good; p.getStateInformation (good);
        auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
        xml->getChildByAttribute ("id", "eq2Freq")->setAttribute ("value", "NaN");
        xml->getChildByAttribute ("id", "clarivoxAmount")->setAttribute ("value", "-0.001");
        juce::MemoryBlock bad; juce::AudioProcessor::copyXmlToBinary (*xml, bad);
        p.setStateInformation (bad.getData(), (int) bad.getSize());
        juce::MemoryBlock resaved; p.getStateInformation (resaved);
        auto rx = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
        std::vector<V> io { noise (48000, 0.05f, 5), noise (48000, 0.05f, 6) };
        run (p, io, 0, 48000, [] (size_t) { return false; });
        long nan1 = 0; for (auto& c : io) for (float x : c) nan1 += ! std::isfinite (x);
        p.setStateInformation (good.getData(), (int) good.getSize());
        io = { noise (48000, 0.05f, 5), noise (48000, 0.05f, 6) };
        run (p, io, 0, 48000, [] (size_t) { return false; });
        long nan2 = 0; for (auto& c : io) for (float x : c) nan2 += ! std::isfinite (x);
        std::printf ("eq2Freq \"NaN\": loads %g, non-finite samples %ld of 96000; after a good state %ld; clarivoxAmount \"-0.001\" resaved as \"%s\"\n",
                     p.getParameterValue (kx3::Param::eq2Freq), nan1, nan2, rx->getChildByAttribute ("id", "clarivoxAmount")->getStringAttribute ("value").toRawUTF8());
    }
    {
        // missing parameter
        ClarivoxAudioProcessor p; prepare (p);
        setP (p, "eq3Freq", 3210.9f);
        juce::MemoryBlock st; p.getStateInformation (st);
        auto xml = juce::AudioProcessor::getXmlFromBinary (st.getData(), (int) st.getSize());
        xml->removeChildElement (xml->getChildByAttribute ("id", "eq3Freq"), true);
        juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (*xml, b);
        p.setStateInformation (b.getData(), (int) b.getSize());
        juce::MemoryBlock re; p.getStateInformation (re);
        auto rx = juce::AudioProcessor::getXmlFromBinary (re.getData(), (int) re.getSize());
        std::printf ("eq3Freq missing from the document: live %g, next save writes value=\"%s\"\n", p.getParameterValue (kx3::Param::eq3Freq),
                     rx->getChildByAttribute ("id", "eq3Freq")->getStringAttribute ("value", "(none)").toRawUTF8());
    }

    // 8. +inf profile bins
    {
        ClarivoxAudioProcessor p; prepare (p);
        V prof (1025, 0.5f); for (int k = 900; k < 1025; ++k) prof[k] = std::numeric_limits<float>::infinity();
        juce::XmlElement e ("NoiseProfileL"); e.setAttribute ("ready", 1); e.setAttribute ("numBins", 1025);
        e.setAttribute ("profile", juce::MemoryBlock (prof.data(), 4100).toBase64Encoding());
        p.engines[0].restoreProfile (e);
        std::vector<V> io { V (512, 0.0f), V (512, 0.0f) };
        run (p, io, 0, 512, [] (size_t) { return false; });
        std::printf ("profile with +inf bins: taken %d\n", (int) p.engines[0].isProfileReady());
    }
    return 0;
}
