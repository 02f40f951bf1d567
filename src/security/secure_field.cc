/*
 * Tells password boxes apart, either by reading a live element through AXElementReads or by
 * comparing role strings the caller already holds.
 */
#include "security/secure_field.h"

#include "accessibility/ax_element_reads.h"

namespace nurlo {

bool isSecureField(const AXElement& element) { return AXElementReads(element).isSecureField(); }

bool isSecureFieldRole(std::string_view role, std::string_view subrole) {
  return role == "AXSecureTextField" || subrole == "AXSecureTextField" || subrole == "AXSecureTextArea";
}

}  // namespace nurlo
