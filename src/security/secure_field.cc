#include "security/secure_field.h"

#include "accessibility/ax_attributes.h"

namespace nurlo {

bool isSecureField(const AXElement& element) {
  std::string role = axString(element, "AXRole");
  std::string subrole = axString(element, "AXSubrole");
  return role == "AXSecureTextField" || subrole == "AXSecureTextField" || subrole == "AXSecureTextArea";
}

}  // namespace nurlo
