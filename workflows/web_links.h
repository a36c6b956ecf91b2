#pragma once
// The toolbar's four link buttons. What each opens is the deployment's choice (an office points
// them at its own pages), so the workflow only names the button and the program supplies the
// opener.

namespace vantrel::workflows {

enum class WebLink { News, Store, Help, CustomerService };

class WebLinkOpener {
public:
    // Opens what `link` is set to, or tells the user why nothing can be opened.
    virtual void open(WebLink link) = 0;

protected:
    ~WebLinkOpener() = default;
};

} // namespace vantrel::workflows
