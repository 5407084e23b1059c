#pragma once

#include <QMetaType>
#include <QVariant>
#include <mpv/client.h>

// A negative libmpv error code carried inside a QVariant. Every variant-valued
// player call reports failure this way; callers test with
// QVariant::canConvert(mpvErrorCodeTypeId()).
struct MpvErrorCode
{
    int errorCode = 0;
    MpvErrorCode() = default;
    explicit MpvErrorCode(int code) : errorCode(code) {}
};
Q_DECLARE_METATYPE(MpvErrorCode)

// The meta-type id of MpvErrorCode, registered on first use.
int mpvErrorCodeTypeId();
// True when the variant holds an MpvErrorCode.
bool isMpvError(const QVariant& v);

namespace hark::mpvnode {

// Builds a node owned by the program from a variant (strings, key and value
// arrays allocated here); release it with freeNode once libmpv has returned.
mpv_node fromVariant(const QVariant& v);
void freeNode(mpv_node& node);

// Converts a node (from libmpv or from fromVariant) into a variant.
QVariant toVariant(const mpv_node& node);

// Converts a property value as delivered in an event, by its requested format.
QVariant fromPropertyData(mpv_format format, void* data);

} // namespace hark::mpvnode
