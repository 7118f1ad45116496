// The msgz format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/msgz/aeMsgzHeaders.h"
#include "archive/format/msgz/aeMsgzWalk.h"

TFormatRow MsgzRow() {
    return {.Name = "msgz",
            .Types = ArcBit(atMsGZ),
            .Signatures = {Whole(0x8C655D13, atUnsupported, atMsGZ)},
            .NewWalk = NewMsgzWalk};
}
