pragma Singleton
import QtQuick

// The countries of the phone number field: English name, two-letter code and
// dialling code, by name.
QtObject {
    readonly property var all: [
        { name: "Afghanistan", code: "AF", dial: "93" },
        { name: "Albania", code: "AL", dial: "355" },
        { name: "Algeria", code: "DZ", dial: "213" },
        { name: "Argentina", code: "AR", dial: "54" },
        { name: "Armenia", code: "AM", dial: "374" },
        { name: "Australia", code: "AU", dial: "61" },
        { name: "Austria", code: "AT", dial: "43" },
        { name: "Azerbaijan", code: "AZ", dial: "994" },
        { name: "Bahrain", code: "BH", dial: "973" },
        { name: "Bangladesh", code: "BD", dial: "880" },
        { name: "Belarus", code: "BY", dial: "375" },
        { name: "Belgium", code: "BE", dial: "32" },
        { name: "Bolivia", code: "BO", dial: "591" },
        { name: "Bosnia and Herzegovina", code: "BA", dial: "387" },
        { name: "Brazil", code: "BR", dial: "55" },
        { name: "Bulgaria", code: "BG", dial: "359" },
        { name: "Cambodia", code: "KH", dial: "855" },
        { name: "Cameroon", code: "CM", dial: "237" },
        { name: "Canada", code: "CA", dial: "1" },
        { name: "Chile", code: "CL", dial: "56" },
        { name: "China", code: "CN", dial: "86" },
        { name: "Colombia", code: "CO", dial: "57" },
        { name: "Costa Rica", code: "CR", dial: "506" },
        { name: "Croatia", code: "HR", dial: "385" },
        { name: "Cyprus", code: "CY", dial: "357" },
        { name: "Czechia", code: "CZ", dial: "420" },
        { name: "Denmark", code: "DK", dial: "45" },
        { name: "Dominican Republic", code: "DO", dial: "1" },
        { name: "Ecuador", code: "EC", dial: "593" },
        { name: "Egypt", code: "EG", dial: "20" },
        { name: "Estonia", code: "EE", dial: "372" },
        { name: "Ethiopia", code: "ET", dial: "251" },
        { name: "Finland", code: "FI", dial: "358" },
        { name: "France", code: "FR", dial: "33" },
        { name: "Georgia", code: "GE", dial: "995" },
        { name: "Germany", code: "DE", dial: "49" },
        { name: "Ghana", code: "GH", dial: "233" },
        { name: "Greece", code: "GR", dial: "30" },
        { name: "Guatemala", code: "GT", dial: "502" },
        { name: "Hong Kong", code: "HK", dial: "852" },
        { name: "Hungary", code: "HU", dial: "36" },
        { name: "Iceland", code: "IS", dial: "354" },
        { name: "India", code: "IN", dial: "91" },
        { name: "Indonesia", code: "ID", dial: "62" },
        { name: "Iran", code: "IR", dial: "98" },
        { name: "Iraq", code: "IQ", dial: "964" },
        { name: "Ireland", code: "IE", dial: "353" },
        { name: "Israel", code: "IL", dial: "972" },
        { name: "Italy", code: "IT", dial: "39" },
        { name: "Jamaica", code: "JM", dial: "1" },
        { name: "Japan", code: "JP", dial: "81" },
        { name: "Jordan", code: "JO", dial: "962" },
        { name: "Kazakhstan", code: "KZ", dial: "7" },
        { name: "Kenya", code: "KE", dial: "254" },
        { name: "Kuwait", code: "KW", dial: "965" },
        { name: "Latvia", code: "LV", dial: "371" },
        { name: "Lebanon", code: "LB", dial: "961" },
        { name: "Lithuania", code: "LT", dial: "370" },
        { name: "Luxembourg", code: "LU", dial: "352" },
        { name: "Malaysia", code: "MY", dial: "60" },
        { name: "Malta", code: "MT", dial: "356" },
        { name: "Mexico", code: "MX", dial: "52" },
        { name: "Moldova", code: "MD", dial: "373" },
        { name: "Morocco", code: "MA", dial: "212" },
        { name: "Nepal", code: "NP", dial: "977" },
        { name: "Netherlands", code: "NL", dial: "31" },
        { name: "New Zealand", code: "NZ", dial: "64" },
        { name: "Nigeria", code: "NG", dial: "234" },
        { name: "North Macedonia", code: "MK", dial: "389" },
        { name: "Norway", code: "NO", dial: "47" },
        { name: "Oman", code: "OM", dial: "968" },
        { name: "Pakistan", code: "PK", dial: "92" },
        { name: "Panama", code: "PA", dial: "507" },
        { name: "Paraguay", code: "PY", dial: "595" },
        { name: "Peru", code: "PE", dial: "51" },
        { name: "Philippines", code: "PH", dial: "63" },
        { name: "Poland", code: "PL", dial: "48" },
        { name: "Portugal", code: "PT", dial: "351" },
        { name: "Qatar", code: "QA", dial: "974" },
        { name: "Romania", code: "RO", dial: "40" },
        { name: "Russia", code: "RU", dial: "7" },
        { name: "Saudi Arabia", code: "SA", dial: "966" },
        { name: "Senegal", code: "SN", dial: "221" },
        { name: "Serbia", code: "RS", dial: "381" },
        { name: "Singapore", code: "SG", dial: "65" },
        { name: "Slovakia", code: "SK", dial: "421" },
        { name: "Slovenia", code: "SI", dial: "386" },
        { name: "South Africa", code: "ZA", dial: "27" },
        { name: "South Korea", code: "KR", dial: "82" },
        { name: "Spain", code: "ES", dial: "34" },
        { name: "Sri Lanka", code: "LK", dial: "94" },
        { name: "Sweden", code: "SE", dial: "46" },
        { name: "Switzerland", code: "CH", dial: "41" },
        { name: "Taiwan", code: "TW", dial: "886" },
        { name: "Tanzania", code: "TZ", dial: "255" },
        { name: "Thailand", code: "TH", dial: "66" },
        { name: "Tunisia", code: "TN", dial: "216" },
        { name: "Turkey", code: "TR", dial: "90" },
        { name: "Uganda", code: "UG", dial: "256" },
        { name: "Ukraine", code: "UA", dial: "380" },
        { name: "United Arab Emirates", code: "AE", dial: "971" },
        { name: "United Kingdom", code: "GB", dial: "44" },
        { name: "United States", code: "US", dial: "1" },
        { name: "Uruguay", code: "UY", dial: "598" },
        { name: "Uzbekistan", code: "UZ", dial: "998" },
        { name: "Venezuela", code: "VE", dial: "58" },
        { name: "Vietnam", code: "VN", dial: "84" },
        { name: "Zambia", code: "ZM", dial: "260" },
        { name: "Zimbabwe", code: "ZW", dial: "263" }
    ]

    // The country with this two-letter code, else the United States.
    function byCode(code) {
        const upper = String(code || "").toUpperCase()
        for (let i = 0; i < all.length; ++i)
            if (all[i].code === upper)
                return all[i]
        return byCode("US")
    }

    // The countries whose name, code or dialling code holds the query.
    function search(query) {
        const q = String(query || "").trim().toLowerCase()
        if (q.length === 0)
            return all
        return all.filter(function(c) {
            return c.name.toLowerCase().indexOf(q) >= 0 || c.code.toLowerCase() === q || ("+" + c.dial).indexOf(q) >= 0
        })
    }

    // The flag of a two-letter code as regional indicator symbols.
    function flag(code) {
        const upper = String(code || "").toUpperCase()
        if (upper.length !== 2)
            return ""
        return String.fromCodePoint(0x1F1E6 + upper.charCodeAt(0) - 65, 0x1F1E6 + upper.charCodeAt(1) - 65)
    }
}
