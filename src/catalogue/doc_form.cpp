/*
 * Converts a document record into the values the dialog edits and applies the answer to a copy of
 * the record, leaving fields the dialog does not cover untouched.
 */
#include "catalogue/doc_form.h"

#include "platform/text.h"

namespace mildas {

DocForm DocFormOf(const TDocInfo& doc) {
    DocForm form;
    form.PathName = doc.PathName.str();
    form.DocName = doc.DocName.str();
    form.Memo = doc.Memo.str();
    form.FindBody = doc.FindBody == 1;
    form.Marker = doc.Marker;
    return form;
}

TDocInfo ApplyDocForm(TDocInfo base, const DocForm& form) noexcept {
    if (form.PathName) {
        base.PathName.assign(*form.PathName);
    }
    base.DocName.assign(form.DocName);
    // Checked after the path is applied, so the substitute name comes from the new path.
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
