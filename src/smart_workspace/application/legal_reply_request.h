#pragma once
// What a caller asks of the case service for one Word reply in a case folder:
// the generator's input, a file name in the case folder in place of its output
// path, and whether to link the result. Empty texts and lists mean "take it
// from the case's client identity" where the case service has a fallback; the
// rest passes to the generator as given.
#include <QString>

#include "smart_workspace/application/legal_docx_template_service.h"

namespace sw {

struct LegalReplyRequest : sw::LegalReplyTemplateInput {
  QString output_filename;  // output_path is set by the case service
  bool link_to_workspace = true;
};

}  // namespace sw
