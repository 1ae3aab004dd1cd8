#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx3::test
{
/** Collects the areas a window would repaint: attached to a top-level component that has no
    window, it hears every repaint() of the component and of its children, in the component's
    coordinates. `paintInto` paints what was collected, as the window would at its next frame. */
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& topLevel) : owner (topLevel)
    {
        owner.setVisible (true);   // an invisible component passes on no repaint
        owner.setCachedComponentImage (collector = new Collector (owner));   // the component owns it
        clear();
    }

    ~RepaintRecorder() { owner.setCachedComponentImage (nullptr); }

    const juce::RectangleList<int>& dirty() const noexcept { return collector->areas; }
    void clear() { collector->areas.clear(); }

    /** Paints the collected areas into `image` and forgets them: the image is the component's
        size times `displayScale`, as a window on a display of that scale paints. */
    void paintInto (juce::Image& image, float displayScale = 1.0f)
    {
        if (! dirty().isEmpty())
        {
            juce::Graphics g (image);

            if (displayScale != 1.0f)
                g.addTransform (juce::AffineTransform::scale (displayScale));

            g.reduceClipRegion (dirty());
            owner.paintEntireComponent (g, true);
        }

        clear();
    }

private:
    struct Collector : juce::CachedComponentImage
    {
        explicit Collector (juce::Component& c) : component (c) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (component.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area.getIntersection (component.getLocalBounds())); return true; }
        void releaseResources() override {}

        juce::Component& component;
        juce::RectangleList<int> areas;
    };

    juce::Component& owner;
    Collector* collector = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RepaintRecorder)
};
} // namespace kx3::test
