#include "core/ssh/SSHOpenSSLKey.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHWire.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <array>

namespace pelidor {

namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *p) const
    {
        Free(p);
    }
};

using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using SecretNumber = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using NumberContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

struct Curve {
    SSHOpenSSLKey::Algorithm algorithm;
    int nid;
    const char *groupName;
    const char *sshIdentifier; // "nistp256"
    int scalarBytes;
    const EVP_MD *(*digest)();
};

const std::array curves{
    Curve{SSHOpenSSLKey::Algorithm::EcdsaP256, NID_X9_62_prime256v1, SN_X9_62_prime256v1, "nistp256", 32, EVP_sha256},
    Curve{SSHOpenSSLKey::Algorithm::EcdsaP384, NID_secp384r1, SN_secp384r1, "nistp384", 48, EVP_sha384},
    Curve{SSHOpenSSLKey::Algorithm::EcdsaP521, NID_secp521r1, SN_secp521r1, "nistp521", 66, EVP_sha512},
};

const Curve *curveOf(SSHOpenSSLKey::Algorithm algorithm)
{
    for (const Curve &curve : curves) {
        if (curve.algorithm == algorithm)
            return &curve;
    }
    return nullptr;
}

QByteArray ecdsaName(const Curve &curve)
{
    return QByteArrayLiteral("ecdsa-sha2-") + curve.sshIdentifier;
}

const uchar *bytes(QByteArrayView view)
{
    return reinterpret_cast<const uchar *>(view.data());
}

// An SSH mpint: big-endian two's complement, so a leading zero byte when the top bit is set.
void appendMpint(const BIGNUM *number, QByteArray &buffer)
{
    QByteArray magnitude(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<uchar *>(magnitude.data()));
    if (!magnitude.isEmpty() && (uchar(magnitude.front()) & 0x80))
        magnitude.prepend('\0');
    SSHWire::appendString(magnitude, buffer);
}

std::shared_ptr<evp_pkey_st> share(Key key)
{
    return std::shared_ptr<evp_pkey_st>(key.release(), EVP_PKEY_free);
}

[[noreturn]] void signingFailed()
{
    throw SSHLibraryError(SSHLibraryError::Kind::Client, QStringLiteral("cannot sign with the key"));
}

QByteArray digestSign(EVP_PKEY *key, const EVP_MD *digest, QByteArrayView data)
{
    const DigestContext context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, bytes(data), size_t(data.size())) != 1)
        signingFailed();
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<uchar *>(signature.data()), &length, bytes(data),
                       size_t(data.size()))
        != 1)
        signingFailed();
    signature.truncate(qsizetype(length));
    return signature;
}

int pemPasswordRefused(char *, int, int, void *)
{
    return -1;
}

} // namespace

SSHOpenSSLKey::SSHOpenSSLKey(Algorithm algorithm, std::shared_ptr<evp_pkey_st> key)
    : m_algorithm(algorithm)
    , m_key(std::move(key))
{
    const auto name = [](const char *text) { return QByteArrayView(text, qstrlen(text)); };
    switch (m_algorithm) {
    case Algorithm::Ed25519: {
        QByteArray raw(32, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<uchar *>(raw.data()), &length);
        raw.truncate(qsizetype(length));
        SSHWire::appendString(name("ssh-ed25519"), m_publicKeyBlob);
        SSHWire::appendString(raw, m_publicKeyBlob);
        break;
    }
    case Algorithm::EcdsaP256:
    case Algorithm::EcdsaP384:
    case Algorithm::EcdsaP521: {
        const Curve &curve = *curveOf(m_algorithm);
        QByteArray point(1 + 2 * curve.scalarBytes, Qt::Uninitialized);
        size_t length = 0;
        EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<uchar *>(point.data()),
                                        size_t(point.size()), &length);
        point.truncate(qsizetype(length));
        SSHWire::appendString(ecdsaName(curve), m_publicKeyBlob);
        SSHWire::appendString(name(curve.sshIdentifier), m_publicKeyBlob);
        SSHWire::appendString(point, m_publicKeyBlob);
        break;
    }
    case Algorithm::Rsa: {
        BIGNUM *e = nullptr;
        BIGNUM *n = nullptr;
        EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_RSA_E, &e);
        EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
        const Number exponent(e);
        const Number modulus(n);
        SSHWire::appendString(name("ssh-rsa"), m_publicKeyBlob);
        if (exponent && modulus) {
            appendMpint(exponent.get(), m_publicKeyBlob);
            appendMpint(modulus.get(), m_publicKeyBlob);
        }
        break;
    }
    }
}

std::optional<SSHOpenSSLKey> SSHOpenSSLKey::fromEd25519Seed(QByteArrayView seed)
{
    if (seed.size() != 32)
        return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), size_t(seed.size())));
    if (!key)
        return std::nullopt;
    return SSHOpenSSLKey(Algorithm::Ed25519, share(std::move(key)));
}

std::optional<SSHOpenSSLKey> SSHOpenSSLKey::fromEcdsaPrivateScalar(Algorithm algorithm, QByteArrayView scalar)
{
    const Curve *curve = curveOf(algorithm);
    if (!curve || scalar.size() != curve->scalarBytes)
        return std::nullopt;

    const Group group(EC_GROUP_new_by_curve_name(curve->nid));
    // Flagged secure, so the parameter builder keeps its copy in secure memory too.
    const SecretNumber d(BN_secure_new());
    if (d)
        BN_bin2bn(bytes(scalar), int(scalar.size()), d.get());
    const NumberContext numbers(BN_CTX_new());
    if (!group || !d || !numbers || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;

    const Point publicPoint(EC_POINT_new(group.get()));
    if (!publicPoint || EC_POINT_mul(group.get(), publicPoint.get(), d.get(), nullptr, nullptr, numbers.get()) != 1)
        return std::nullopt;
    QByteArray encoded(1 + 2 * curve->scalarBytes, Qt::Uninitialized);
    const size_t encodedLength = EC_POINT_point2oct(group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED,
                                                    reinterpret_cast<uchar *>(encoded.data()), size_t(encoded.size()),
                                                    numbers.get());
    if (encodedLength != size_t(encoded.size()))
        return std::nullopt;

    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve->groupName, 0)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())
        || !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded.constData(),
                                             size_t(encoded.size())))
        return std::nullopt;
    const std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(builder.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return std::nullopt;
    return SSHOpenSSLKey(algorithm, share(Key(made)));
}

std::optional<SSHOpenSSLKey> SSHOpenSSLKey::fromPEM(QByteArrayView pem)
{
    const Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio)
        return std::nullopt;
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, pemPasswordRefused, nullptr));
    if (!key)
        return std::nullopt;

    switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_ED25519: {
        QByteArray seed(32, Qt::Uninitialized);
        size_t length = size_t(seed.size());
        if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<uchar *>(seed.data()), &length) != 1)
            return std::nullopt;
        seed.truncate(qsizetype(length));
        auto result = fromEd25519Seed(seed);
        wipe(seed);
        return result;
    }
    case EVP_PKEY_EC: {
        char groupName[64] = {};
        size_t nameLength = 0;
        if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, sizeof groupName,
                                           &nameLength)
            != 1)
            return std::nullopt;
        const Curve *curve = nullptr;
        for (const Curve &candidate : curves) {
            if (OBJ_sn2nid(groupName) == candidate.nid || OBJ_ln2nid(groupName) == candidate.nid
                || EC_curve_nist2nid(groupName) == candidate.nid)
                curve = &candidate;
        }
        BIGNUM *priv = nullptr;
        if (!curve || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &priv) != 1)
            return std::nullopt;
        const SecretNumber d(priv);
        QByteArray scalar(curve->scalarBytes, Qt::Uninitialized);
        if (BN_bn2binpad(d.get(), reinterpret_cast<uchar *>(scalar.data()), int(scalar.size())) < 0)
            return std::nullopt;
        auto result = fromEcdsaPrivateScalar(curve->algorithm, scalar);
        wipe(scalar);
        return result;
    }
    case EVP_PKEY_RSA:
        return SSHOpenSSLKey(Algorithm::Rsa, share(std::move(key)));
    default:
        return std::nullopt;
    }
}

QByteArray SSHOpenSSLKey::signatureBlob(QByteArrayView data, quint32 agentFlags) const
{
    QByteArray blob;
    switch (m_algorithm) {
    case Algorithm::Ed25519:
        SSHWire::appendString(QByteArrayView("ssh-ed25519"), blob);
        SSHWire::appendString(digestSign(m_key.get(), nullptr, data), blob);
        break;
    case Algorithm::EcdsaP256:
    case Algorithm::EcdsaP384:
    case Algorithm::EcdsaP521: {
        const Curve &curve = *curveOf(m_algorithm);
        const QByteArray der = digestSign(m_key.get(), curve.digest(), data);
        const uchar *cursor = bytes(der);
        const EcdsaSignature signature(d2i_ECDSA_SIG(nullptr, &cursor, long(der.size())));
        if (!signature)
            signingFailed();
        QByteArray body;
        appendMpint(ECDSA_SIG_get0_r(signature.get()), body);
        appendMpint(ECDSA_SIG_get0_s(signature.get()), body);
        SSHWire::appendString(ecdsaName(curve), blob);
        SSHWire::appendString(body, blob);
        break;
    }
    case Algorithm::Rsa: {
        const char *name = "ssh-rsa";
        const EVP_MD *digest = EVP_sha1();
        if (agentFlags & rsaSha2_256Flag) {
            name = "rsa-sha2-256";
            digest = EVP_sha256();
        } else if (agentFlags & rsaSha2_512Flag) {
            name = "rsa-sha2-512";
            digest = EVP_sha512();
        }
        SSHWire::appendString(QByteArrayView(name, qstrlen(name)), blob);
        SSHWire::appendString(digestSign(m_key.get(), digest, data), blob);
        break;
    }
    }
    return blob;
}

} // namespace pelidor
