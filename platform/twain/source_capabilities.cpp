// The source's capabilities and image layout as TWAIN containers, answered from the option table
// the helper sent; a setting is passed on to the helper (or kept until the table arrives).

#include "platform/twain/source_manager.h"

#include "platform/twain/capability_containers.h"
#include "platform/twain/sane_modes.h"
#include "platform/twain/twain_handle.h"

#include <algorithm>
#include <cstring>

namespace vantrel::twain {

// Both GET messages answer with the current value and its choices. MSG_SET is taken only in state
// 4, only as a TWON_ONEVALUE whose handle holds at least a TW_ONEVALUE, and only for pixel type,
// the two resolutions and the feeder. Any other message, MSG_RESET for one, fails with
// TWCC_CAPBADOPERATION.
TW_UINT16 SourceManager::capability(TW_UINT16 message, TW_CAPABILITY* cap) {
    if (message == MSG_GET || message == MSG_GETCURRENT) {
        return getCapability(cap);
    }
    if (message == MSG_SET) {
        if (state_ != 4) {
            return fail(TWCC_SEQERROR, true);
        }
        if (cap->ConType != TWON_ONEVALUE || twHandleSize(cap->hContainer) < sizeof(TW_ONEVALUE)) {
            return fail(TWCC_BADVALUE, true);
        }
        TW_ONEVALUE one;
        // The value is copied out, and the handle unlocked, before any wait on the helper, so the
        // rest works on the local copy.
        std::memcpy(&one, twHandleLock(cap->hContainer), sizeof one);
        twHandleUnlock(cap->hContainer);
        if (cap->Cap != ICAP_PIXELTYPE && cap->Cap != ICAP_XRESOLUTION &&
            cap->Cap != ICAP_YRESOLUTION && cap->Cap != CAP_FEEDERENABLED) {
            return fail(TWCC_CAPUNSUPPORTED, true);
        }
        // A null table means no helper, a failed open, or options not yet arrived within
        // kAnswerLimit. The deferred value is checked only when runScan replays it through
        // setCapability before the scan starts.
        if (!table(kAnswerLimit)) {
            // The device is still opening: the value is applied before the scan starts.
            deferred_.emplace_back(cap->Cap, one);
            return TWRC_SUCCESS;
        }
        return setCapability(cap->Cap, one, kAnswerLimit);
    }
    return fail(TWCC_CAPBADOPERATION, true);
}

// Every answer is built from the option table the helper last sent. The container type depends on
// the capability and on how the device limits the option.
TW_UINT16 SourceManager::getCapability(TW_CAPABILITY* cap) {
    const OptionTable* known = table(kAnswerLimit);
    if (!known) {
        return fail(TWCC_BUMMER, true); // the device has not answered yet
    }
    const OptionTable& device = *known;
    if (cap->Cap == ICAP_PIXELTYPE) {
        const auto current = pixelTypeOf(device);
        const auto types = pixelTypesOf(device);
        // A missing current mode leaves at at end(), the same as a mode outside the list, and both
        // fail as unsupported.
        const auto at = current ? std::find(types.begin(), types.end(), *current) : types.end();
        if (at == types.end()) {
            return fail(TWCC_CAPUNSUPPORTED, true);
        }
        std::vector<TW_UINT32> items(types.begin(), types.end());
        cap->ConType = TWON_ENUMERATION;
        // The last argument is the current item's index: with types {A, B, C} and current C, at -
        // begin() is 2.
        cap->hContainer =
            enumerationOf(TWTY_UINT16, items, 2, static_cast<std::size_t>(at - types.begin()));
    } else if (cap->Cap == ICAP_XRESOLUTION || cap->Cap == ICAP_YRESOLUTION) {
        const char* option = resolutionOption(device, cap->Cap);
        const auto current = device.number(option);
        const OptionInfo* d = device.find(option);
        if (!current || !d) {
            return fail(TWCC_CAPUNSUPPORTED, true);
        }
        const auto choices = device.numberChoices(option);
        const auto at = std::find(choices.begin(), choices.end(), *current);
        // A quant of 0 is reported as a step of 1.0, so 75 to 1200 with quant 0 becomes a range
        // with step 1. The default is given as the current value.
        if (d->limit == OptionInfo::Limit::Range) {
            TW_RANGE range{};
            range.ItemType = TWTY_FIX32;
            range.MinValue = fix32Word(d->min);
            range.MaxValue = fix32Word(d->max);
            range.StepSize = fix32Word(d->quant != 0 ? d->quant : 1.0);
            range.DefaultValue = fix32Word(*current);
            range.CurrentValue = fix32Word(*current);
            cap->ConType = TWON_RANGE;
            cap->hContainer = containerOf(&range, sizeof range);
        } else if (at != choices.end()) {
            std::vector<TW_UINT32> items;
            for (double c : choices) {
                items.push_back(fix32Word(c));
            }
            cap->ConType = TWON_ENUMERATION;
            cap->hContainer =
                enumerationOf(TWTY_FIX32, items, 4, static_cast<std::size_t>(at - choices.begin()));
        } else {
            TW_ONEVALUE one{TWTY_FIX32, fix32Word(*current)};
            cap->ConType = TWON_ONEVALUE;
            cap->hContainer = containerOf(&one, sizeof one);
        }
    } else if (cap->Cap == CAP_FEEDERENABLED) {
        const auto feeder = feederEnabledOf(device);
        // Both parts must be known: whether the feeder is on, and that sourceFor finds a feeder
        // source on the device.
        if (!feeder || !sourceFor(device, true)) {
            return fail(TWCC_CAPUNSUPPORTED, true); // no feeder to choose
        }
        TW_ONEVALUE one{TWTY_BOOL, *feeder ? 1u : 0u};
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = containerOf(&one, sizeof one);
    } else {
        return fail(TWCC_CAPUNSUPPORTED, true);
    }
    // A null container from the builders above is reported as TWCC_LOWMEMORY.
    return cap->hContainer ? TWRC_SUCCESS : fail(TWCC_LOWMEMORY, true);
}

// MSG_SET calls this with kAnswerLimit, and runScan calls it with kOpenLimit for deferred values.
// Done becomes success, Inexact becomes TWRC_CHECKSTATUS and Refused becomes TWCC_BADVALUE.
TW_UINT16 SourceManager::setCapability(TW_UINT16 capId, const TW_ONEVALUE& one,
                                       std::chrono::milliseconds limit) {
    const OptionTable* known = table(limit);
    if (!known) {
        return fail(TWCC_BUMMER, true);
    }
    const OptionTable& device = *known;
    SetResult result = SetResult::Refused;
    if (capId == ICAP_PIXELTYPE) {
        if (one.ItemType != TWTY_UINT16) {
            return fail(TWCC_BADVALUE, true);
        }
        // Only the low 16 bits of the 32-bit Item carry a TWTY_UINT16 value.
        const auto mode = modeFor(device, one.Item & 0xFFFF);
        if (!mode) {
            return fail(TWCC_BADVALUE, true);
        }
        const bool hasDepth = device.has("depth");
        result = setOption({.name = "mode", .isText = true, .text = mode->first}, limit);
        // A depth is sent only after the mode was taken, only when the mode names a nonzero depth,
        // and only when the device has a depth option. If depth is Done, the mode's Done or
        // Inexact stands; otherwise depth's Inexact or Refused wins.
        if (result != SetResult::Refused && mode->second != 0 && hasDepth) {
            const SetResult depth =
                setOption({.name = "depth", .number = double(mode->second)}, limit);
            result = depth == SetResult::Done ? result : depth;
        }
    } else if (capId == CAP_FEEDERENABLED) {
        if (one.ItemType != TWTY_BOOL) {
            return fail(TWCC_BADVALUE, true);
        }
        // Any nonzero value asks for the feeder. A device with no matching source refuses before
        // anything is sent.
        const auto source = sourceFor(device, (one.Item & 0xFFFF) != 0);
        if (!source) {
            return fail(TWCC_BADVALUE, true);
        }
        result = setOption({.name = "source", .isText = true, .text = *source}, limit);
    } else {
        if (one.ItemType != TWTY_FIX32) {
            return fail(TWCC_BADVALUE, true);
        }
        TW_FIX32 fix;
        // The 32 bits of Item are read as a TW_FIX32, whole part and fraction.
        std::memcpy(&fix, &one.Item, sizeof fix);
        const double dpi = fromFix32(fix);
        if (dpi <= 0) {
            return fail(TWCC_BADVALUE, true); // keeps the resolution it has
        }
        result = setOption({.name = resolutionOption(device, capId), .number = dpi}, limit);
    }
    switch (result) {
    case SetResult::Done:
        return TWRC_SUCCESS;
    case SetResult::Inexact:
        return TWRC_CHECKSTATUS; // the nearest value the device takes; read it back
    case SetResult::Refused:
        break;
    }
    return fail(TWCC_BADVALUE, true);
}

// Converts between the frame in TW_FIX32 inches and SANE's tl-x, tl-y, br-x and br-y. The unit of
// br-x is used for all four edges.
TW_UINT16 SourceManager::imageLayout(TW_UINT16 message, TW_IMAGELAYOUT* layout) {
    const OptionTable* known = table(kAnswerLimit);
    if (!known) {
        return fail(TWCC_BUMMER, true); // the device has not answered yet
    }
    const OptionTable& device = *known;
    static const char* const kEdges[4] = {"tl-x", "tl-y", "br-x", "br-y"};
    const OptionInfo* d = device.find("br-x");
    if (!d) {
        return fail(TWCC_BADPROTOCOL, true);
    }
    // Frames are in inches; SANE scan areas are in millimetres or in pixels at the resolution.
    const double dpi = device.number("resolution").value_or(0);
    // Any unit other than millimetres is taken as pixels. For example, 215.9 mm / 25.4 = 8.5 in,
    // and 2550 px at 300 dpi = 8.5 in.
    const double perInch = d->unit == OptionInfo::Unit::Millimetre ? 25.4 : dpi;
    // A pixel unit with no known resolution gives 0 here, which would divide by zero below.
    if (perInch <= 0) {
        return fail(TWCC_BUMMER, true);
    }
    TW_FIX32* edges[4] = {&layout->Frame.Left, &layout->Frame.Top, &layout->Frame.Right,
                          &layout->Frame.Bottom};
    if (message == MSG_GET || message == MSG_GETCURRENT) {
        for (int i = 0; i < 4; ++i) {
            const auto value = device.number(kEdges[i]);
            if (!value) {
                return fail(TWCC_BUMMER, true);
            }
            *edges[i] = toFix32(*value / perInch);
        }
        // Reads always report document, page and frame 1.
        layout->DocumentNumber = 1;
        layout->PageNumber = 1;
        layout->FrameNumber = 1;
        return TWRC_SUCCESS;
    }
    if (message != MSG_SET) {
        return fail(TWCC_BADPROTOCOL, true);
    }
    if (state_ != 4) {
        return fail(TWCC_SEQERROR, true);
    }
    bool inexact = false;
    // Edges are sent in the order left, top, right, bottom. On a refusal, the edges already sent
    // stay applied. For example, Right 8.5 in becomes 215.9 mm.
    for (int i = 0; i < 4; ++i) {
        const SetResult r =
            setOption({.name = kEdges[i], .number = fromFix32(*edges[i]) * perInch}, kAnswerLimit);
        if (r == SetResult::Refused) {
            return fail(TWCC_BADVALUE, true);
        }
        inexact = inexact || r == SetResult::Inexact;
    }
    return inexact ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

} // namespace vantrel::twain
