/*
 * Converts between Qt variants and libmpv's mpv_node trees in both directions, and registers the
 * error-code meta type. fromVariant allocates every string, list header, key array and value array
 * with malloc or calloc, so freeNode can release the whole tree recursively with free; nodes built
 * here must be paired with freeNode. toVariant and fromPropertyData only read the data they are
 * given and allocate no C memory, so the caller keeps ownership of what it passes in.
 */
#include "MpvNode.h"

#include <cstdlib>
#include <cstring>

int mpvErrorCodeTypeId()
{
    // The function-local static registers the type on the first call only, and C++11 makes that
    // initialization thread-safe; isMpvError depends on this id.
    static const int id = qRegisterMetaType<MpvErrorCode>("MpvErrorCode");
    return id;
}

bool isMpvError(const QVariant& v)
{
    // Compares exact type ids, so a variant that could merely be converted to MpvErrorCode does
    // not count as an error.
    return v.userType() == mpvErrorCodeTypeId();
}

namespace hark::mpvnode {

namespace {

char* copyUtf8(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    // Allocates size + 1 bytes and copies the NUL that QByteArray keeps after its data, giving a C
    // string that freeNode can free; an empty QString yields a one-byte string.
    char* out = static_cast<char*>(std::malloc(utf8.size() + 1));
    std::memcpy(out, utf8.constData(), utf8.size() + 1);
    return out;
}

mpv_node_list* newList(int count, bool withKeys)
{
    auto* list = static_cast<mpv_node_list*>(std::calloc(1, sizeof(mpv_node_list)));
    list->num = count;
    // The value array is allocated only when count is nonzero; with count 0 both arrays stay null,
    // which is harmless because every loop over them is bounded by num.
    list->values = count ? static_cast<mpv_node*>(std::calloc(count, sizeof(mpv_node))) : nullptr;
    list->keys =
        (withKeys && count) ? static_cast<char**>(std::calloc(count, sizeof(char*))) : nullptr;
    return list;
}

} // namespace

mpv_node fromVariant(const QVariant& v)
{
    mpv_node node;
    // Zeroing first means an unsupported variant comes back as format NONE with no pointers, which
    // freeNode treats as having nothing to release.
    std::memset(&node, 0, sizeof node);
    node.format = MPV_FORMAT_NONE;
    const int type = v.userType();
    if (type == QMetaType::QString) {
        node.format = MPV_FORMAT_STRING;
        node.u.string = copyUtf8(v.toString());
    } else if (type == QMetaType::Bool) {
        node.format = MPV_FORMAT_FLAG;
        node.u.flag = v.toBool() ? 1 : 0;
    } else if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
               type == QMetaType::ULongLong) {
        node.format = MPV_FORMAT_INT64;
        node.u.int64 = v.toLongLong();
    } else if (type == QMetaType::Double) {
        node.format = MPV_FORMAT_DOUBLE;
        node.u.double_ = v.toDouble();
    } else if (v.canConvert<QVariantList>() && type != QMetaType::QVariantMap &&
               type != QMetaType::QVariantHash) {
        // Maps and hashes are kept out of this branch so that they reach the map branch with their
        // keys; a QStringList such as a loadfile command lands here and becomes an array of string
        // nodes.
        const QVariantList items = v.toList();
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = newList(items.size(), false);
        for (int i = 0; i < items.size(); ++i)
            node.u.list->values[i] = fromVariant(items.at(i));
    } else if (v.canConvert<QVariantMap>()) {
        const QVariantMap map = v.toMap();
        node.format = MPV_FORMAT_NODE_MAP;
        // A QVariantHash also reaches this branch through toMap; keys come out in QVariantMap's
        // sorted order, and index i fills keys and values in step.
        node.u.list = newList(map.size(), true);
        int i = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++i) {
            node.u.list->keys[i] = copyUtf8(it.key());
            node.u.list->values[i] = fromVariant(it.value());
        }
    }
    return node;
}

void freeNode(mpv_node& node)
{
    // format is reset to NONE at the end, so a second call on the same node finds nothing to free.
    switch (node.format) {
    case MPV_FORMAT_STRING:
        std::free(node.u.string);
        break;
    case MPV_FORMAT_NODE_ARRAY:
    case MPV_FORMAT_NODE_MAP: {
        mpv_node_list* list = node.u.list;
        if (!list)
            break;
        for (int i = 0; i < list->num; ++i) {
            freeNode(list->values[i]);
            // keys is null for arrays, so only map entries free a key.
            if (list->keys)
                std::free(list->keys[i]);
        }
        std::free(list->values);
        std::free(list->keys);
        std::free(list);
        break;
    }
    default:
        break;
    }
    node.format = MPV_FORMAT_NONE;
}

QVariant toVariant(const mpv_node& node)
{
    // Integers always come back as qlonglong and flags as bool; any format not listed becomes an
    // invalid QVariant.
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        // An empty list, with num 0, gives an empty QVariantList without touching values.
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(toVariant(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map; // a repeated key keeps its last value
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), toVariant(node.u.list->values[i]));
        return map;
    }
    default:
        return QVariant();
    }
}

QVariant fromPropertyData(mpv_format format, void* data)
{
    // data points at storage laid out in the given format, as libmpv delivers it for an observed
    // property: a char* slot for the string formats, an int for FLAG, an mpv_node for NODE.
    switch (format) {
    case MPV_FORMAT_NODE:
        return toVariant(*static_cast<mpv_node*>(data));
    case MPV_FORMAT_INT64:
        return qlonglong(*static_cast<int64_t*>(data));
    case MPV_FORMAT_DOUBLE:
        return *static_cast<double*>(data);
    case MPV_FORMAT_STRING:
    // An OSD string is stored like a plain string, so both formats share this path.
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(*static_cast<char**>(data));
    case MPV_FORMAT_FLAG:
        return bool(*static_cast<int*>(data));
    default:
        return QVariant();
    }
}

} // namespace hark::mpvnode
