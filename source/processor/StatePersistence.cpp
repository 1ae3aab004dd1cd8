#include "StatePersistence.h"

#include "EditorScale.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>
#include <vector>

namespace kx3::state
{
namespace
{
    const juce::Identifier versionAttribute { "stateVersion" };
    const juce::Identifier editorScaleAttribute { "editorScale" };
    const juce::Identifier leftProfileTag { "NoiseProfileL" };
    const juce::Identifier rightProfileTag { "NoiseProfileR" };
    const juce::Identifier parameterTag { "PARAM" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::String learnSwitchId { "isLearning" };

    juce::String restoreLine (const juce::String& message)
    {
        return "[KX-3] setStateInformation: " + message;
    }

    RestoreResult refused (const juce::String& message)
    {
        return RestoreResult::refused (restoreLine (message));
    }

    void removeChildrenNamed (juce::XmlElement& xml, const juce::Identifier& tag)
    {
        while (auto* child = xml.getChildByName (tag))
            xml.removeChildElement (child, true);
    }

    /** JUCE's binary XML reading (magic, positive length, text up to the data's end), except that
        text which is not valid UTF-8 is refused: the parser would read past its end. */
    std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356;

        if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return {};

        const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

        if (declaredLength <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + 8;
        const int length = juce::jmin (sizeInBytes - 8, declaredLength);

        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text, length));
    }

    /** A plain decimal number and nothing else (surrounding blanks allowed); independent of the
        C locale, which a host may have set to one with a decimal comma. */
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        auto p = trimmed.getCharPointer();
        const auto first = *p;

        if (! (juce::CharacterFunctions::isDigit (first) || first == '-' || first == '+' || first == '.'))
            return false;

        result = juce::CharacterFunctions::readDoubleValue (p);
        return p.isEmpty() && std::isfinite (result);
    }

    float liveValue (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    template <typename Function>
    void forEachParameter (juce::AudioProcessorValueTreeState& parameters, Function&& function)
    {
        for (auto* p : parameters.processor.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
                function (*parameter);
    }

    /** The parameter tree binds a parameter to any child of the root that carries its ID,
        whatever the child's tag, and the last such child wins. So only one PARAM per known ID
        may reach it: every other child that carries an ID is dropped, with a note. Of several
        PARAMs for one ID the last is kept, the one that the tree has always taken. Children
        without an ID (the profiles) and anything nested deeper cannot reach a parameter. */
    /** An element may carry an attribute twice (the XML reader takes it). The value check reads
        the first, the parameter tree the first for the parameter and both into its saved copy,
        which then loads as the second: only the first is kept, so that all of them agree. */
    void keepFirstOfEachAttribute (juce::XmlElement& element, const juce::String& id, RestoreResult& result)
    {
        juce::StringArray names, values;

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);

            if (names.contains (name))
            {
                result.addNote (restoreLine ("ignored a repeated \"" + name + "\" attribute of the PARAM element for \""
                                             + id + "\": the first one counts"));
                continue;
            }

            names.add (name);
            values.add (element.getAttributeValue (i));
        }

        if (names.size() == element.getNumAttributes())
            return;

        element.removeAllAttributes();

        for (int i = 0; i < names.size(); ++i)
            element.setAttribute (names[i], values[i]);
    }

    void keepOnlyParameterEntries (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters,
                                   RestoreResult& result)
    {
        std::vector<juce::XmlElement*> dropped;
        std::map<juce::String, juce::XmlElement*> lastEntry;

        for (auto* child : xml.getChildIterator())
        {
            if (! child->hasAttribute (idAttribute))
                continue;

            const auto id = child->getStringAttribute (idAttribute);

            if (! child->hasTagName (parameterTag.toString()))
                result.addNote (restoreLine ("ignored a <" + child->getTagName() + "> element carrying the ID \""
                                             + id + "\": only PARAM elements set parameters"));
            else if (parameters.getParameter (id) == nullptr)
                result.addNote (restoreLine ("ignored a PARAM element for \"" + id + "\", which names no parameter"));
            else
            {
                keepFirstOfEachAttribute (*child, id, result);
                lastEntry[id] = child;
                continue;
            }

            dropped.push_back (child);
        }

        juce::StringArray repeated;

        for (auto* child : xml.getChildWithTagNameIterator (parameterTag.toString()))
        {
            const auto entry = lastEntry.find (child->getStringAttribute (idAttribute));

            if (entry == lastEntry.end() || entry->second == child)
                continue;

            dropped.push_back (child);

            if (! repeated.contains (entry->first))
            {
                repeated.add (entry->first);
                result.addNote (restoreLine ("ignored all but the last of several PARAM elements for \"" + entry->first + "\""));
            }
        }

        for (auto* child : dropped)
            xml.removeChildElement (child, true);
    }

    /** Rewrites every saved parameter value as the value it loads as. */
    void checkParameterValues (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto* child : xml.getChildWithTagNameIterator (parameterTag.toString()))
        {
            const auto id = child->getStringAttribute (idAttribute);
            auto* parameter = parameters.getParameter (id);

            if (parameter == nullptr)
                continue;

            const auto& range = parameter->getNormalisableRange();
            const float defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            const float value = id == learnSwitchId
                                    ? 0.0f
                                    : loadedParameterValue (child->getStringAttribute (valueAttribute), range, defaultValue);

            child->setAttribute (valueAttribute, (double) value);
        }

        // A parameter the document lacks keeps the value it has now. Left out, the parameter
        // tree would give it an entry without a value, which sets it to its default.
        forEachParameter (parameters, [&xml] (juce::RangedAudioParameter& parameter)
        {
            if (xml.getChildByAttribute (idAttribute.toString(), parameter.paramID) != nullptr)
                return;

            auto* child = xml.createNewChildElement (parameterTag.toString());
            child->setAttribute (idAttribute, parameter.paramID);
            child->setAttribute (valueAttribute, parameter.paramID == learnSwitchId ? 0.0 : (double) liveValue (parameter));
        });
    }

    /** Stores each parameter's live value in the tree wherever the tree holds something else
        (a value that the parameter snapped to its step, or a switch read from a fraction). */
    void storeLiveValues (juce::AudioProcessorValueTreeState& parameters)
    {
        forEachParameter (parameters, [&parameters] (juce::RangedAudioParameter& parameter)
        {
            auto child = parameters.state.getChildWithProperty (idAttribute, parameter.paramID);
            if (! child.isValid())
                return;

            const float live = liveValue (parameter);
            const auto stored = child.getProperty (valueAttribute);

            if (stored.isVoid() || (float) stored != live)
                child.setProperty (valueAttribute, live, nullptr);
        });
    }
} // namespace

float loadedParameterValue (const juce::String& text, const juce::NormalisableRange<float>& range,
                            float defaultValue) noexcept
{
    double value = 0.0;

    if (! parseNumber (text, value))
        return defaultValue;

    return (float) juce::jlimit ((double) range.start, (double) range.end, value);
}

void save (juce::AudioProcessorValueTreeState& parameters,
           const SpectralEngine& left, const SpectralEngine& right,
           float editorScale, juce::MemoryBlock& destination)
{
    const auto tree = parameters.copyState();
    auto xml = tree.createXml();

    if (xml == nullptr)
        return;

    xml->setAttribute (versionAttribute, currentStateVersion);
    xml->setAttribute (editorScaleAttribute, (double) editorScale);

    // A restored document leaves its profile elements in the tree; fresh ones replace them all
    // (a hand-edited document may hold several, and none of them is current).
    removeChildrenNamed (*xml, leftProfileTag);
    removeChildrenNamed (*xml, rightProfileTag);

    if (auto profile = left.createProfileXml (leftProfileTag.toString()))
        xml->addChildElement (profile.release());

    if (auto profile = right.createProfileXml (rightProfileTag.toString()))
        xml->addChildElement (profile.release());

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

RestoreResult restore (const void* data, int sizeInBytes,
                      juce::AudioProcessorValueTreeState& parameters,
                      SpectralEngine& left, SpectralEngine& right,
                      const RestoreSteps& steps)
{
    if (data == nullptr || sizeInBytes <= 0)
        return refused ("invalid input (null or zero size)");

    std::unique_ptr<juce::XmlElement> xml;

    try
    {
        xml = parseBlock (data, sizeInBytes);
    }
    catch (const std::exception& e)
    {
        return refused ("XML parse exception: " + juce::String (e.what()));
    }

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return refused ("invalid XML root tag");

    RestoreResult result;
    const int version = std::atoi (xml->getStringAttribute (versionAttribute).toRawUTF8());

    if (version == 0)
    {
        result.addNote (restoreLine ("state has no stateVersion (pre-v1.0.0); attempting read anyway"));
    }
    else if (version > currentStateVersion)
    {
        return refused ("state version " + juce::String (version) + " newer than plugin ("
                        + juce::String (currentStateVersion) + "); aborting restore");
    }

    try
    {
        if (steps.beforeRestoring)
            steps.beforeRestoring();

        if (auto* profile = xml->getChildByName (leftProfileTag))
            result.append (left.restoreProfile (*profile));

        if (auto* profile = xml->getChildByName (rightProfileTag))
            result.append (right.restoreProfile (*profile));

        keepOnlyParameterEntries (*xml, parameters, result);
        checkParameterValues (*xml, parameters);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
        storeLiveValues (parameters);

        if (steps.afterParametersRestored)
            steps.afterParametersRestored();

        if (steps.restoreEditorScale)
            steps.restoreEditorScale (loadedParameterValue (xml->getStringAttribute (editorScaleAttribute),
                                                            { editorScale::standard, editorScale::largest },
                                                            editorScale::standard));
    }
    catch (const std::exception& e)
    {
        result.addRefusal (restoreLine ("replaceState exception: " + juce::String (e.what())));
    }

    return result;
}

} // namespace kx3::state
