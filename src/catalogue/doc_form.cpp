#include "catalogue/doc_form.h"

#include "platform/text.h"

namespace mildas {

TDocInfo ApplyDocForm(TDocInfo base, const DocForm& form) noexcept {
    if (form.PathName) {
        base.PathName.assign(*form.PathName);
    }
    base.DocName.assign(form.DocName);
    if (base.DocName.empty()) {
        base.DocName.assign(text::FileNamePart(base.PathName.view()));
    }
    base.Memo.assign(form.Memo);
    base.FindBody = form.FindBody ? 1 : 0;
    if (form.Marker >= 0) {
        base.Marker = static_cast<std::int16_t>(form.Marker);
    }
    return base;
}

} // namespace mildas
